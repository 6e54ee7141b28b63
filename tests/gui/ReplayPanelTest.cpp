// The replay controls of the control panel through its widgets: the speed box, "STEP", the
// slider following playback and the replay file dialog. The main window is a stand-in that
// records what the panel asks of it.

#include "app/ConsoleModel.h"
#include "app/qt/ControlDlg.h"
#include "tests/gui/ControlDlgTestSupport.h"
#include "tests/support/FindControl.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{

using support::ControlText;
using support::FindControl;

PanelTiming QuietTiming()
{
    PanelTiming timing;
    // The tests run the progress tick themselves.
    timing.nProgressTimerMs = 3600 * 1000;
    timing.nBlinkTimerMs = 3600 * 1000;
    timing.beep.nShortToneMs = 1;
    timing.beep.nLongToneMs = 1;
    timing.beep.nPollMs = 2;
    timing.beep.nStopWaitMs = 1;
    return timing;
}

class ReplayPanelTest : public ::testing::Test
{
protected:
    // The model the panel under test shows.
    ConsoleModel& Model() const { return m_pPanel->GetModel(); }

    void SetUp() override
    {
        char pchTemplate[] = "/tmp/nerio_replaypanel_XXXXXX";
        m_home = ::mkdtemp(pchTemplate);
        const char* pchHome = std::getenv("HOME");
        m_bHadHome = pchHome != nullptr;
        m_strOldHome = m_bHadHome ? pchHome : "";
        ::setenv("HOME", m_home.c_str(), 1);
        m_strConfigFile = (m_home / "Nerio_Gui.cfg").string();
        m_pPanel = MakePanel();
        m_pPanel->InitDialog();
        Model().LoadConfiguration();
        m_main.Clear();
    }

    void TearDown() override
    {
        m_pPanel.reset();
        if (m_bHadHome)
            ::setenv("HOME", m_strOldHome.c_str(), 1);
        else
            ::unsetenv("HOME");
        std::filesystem::remove_all(m_home);
    }

    std::unique_ptr<ControlDlg> MakePanel()
    {
        m_models.push_back(std::make_unique<ConsoleModel>());
        auto pPanel =
            std::make_unique<ControlDlg>(*m_models.back(), nullptr, QuietTiming(), &m_tone);
        pPanel->SetMainWindow(&m_main);
        pPanel->GetModel().SetArchiveSwitch(&m_main);
        pPanel->GetModel().SetReplayDrive(&m_main);
        pPanel->GetModel().SetScanRequests(&m_main);
        pPanel->GetModel().SetLog(&m_log);
        pPanel->GetModel().SetConfigurationFile(m_strConfigFile);
        pPanel->SetMessageBox([](const QString&) {});
        return pPanel;
    }

    template <typename T> T* Find(PanelControl eControl) const
    {
        T* pWidget = FindControl<T>(*m_pPanel, eControl);
        EXPECT_NE(pWidget, nullptr) << ControlText(eControl);
        return pWidget;
    }
    bool Usable(PanelControl eControl) const
    {
        QWidget* pWidget = Find<QWidget>(eControl);
        return !pWidget->isHidden() && pWidget->isEnabled();
    }

    // Replay mode with a file of nBytes bytes chosen and started.
    void StartReplay(int nBytes = 1000)
    {
        const std::filesystem::path file = m_home / "dive.raa";
        std::ofstream(file, std::ios::binary) << std::string(static_cast<size_t>(nBytes), 'x');
        Find<QRadioButton>(PanelControl::Replay)->click();
        m_pPanel->SetReplayFileChooser([file] { return QString::fromStdString(file.string()); });
        Find<QPushButton>(PanelControl::ReplayFileButton)->click();
        Find<QPushButton>(PanelControl::ReplayStart)->click();
        m_main.m_bReplayIdle = false;
        m_main.Clear();
    }

    std::filesystem::path m_home;
    std::string m_strOldHome;
    bool m_bHadHome = false;
    std::string m_strConfigFile;
    CountingToneOutput m_tone;
    FakeMainWindow m_main;
    RecordingLog m_log;
    // Each panel has a model of its own, which outlives it.
    std::vector<std::unique_ptr<ConsoleModel>> m_models;
    std::unique_ptr<ControlDlg> m_pPanel;
};

} // namespace

// The speed box offers the five speeds, 1x first, only in the replay states; a choice reaches
// the main window at once and is kept with the settings.
TEST_F(ReplayPanelTest, SpeedBoxOffersTheSpeedsInReplayAndKeepsTheChoice)
{
    auto* pSpeed = Find<QComboBox>(PanelControl::ReplaySpeed);
    EXPECT_TRUE(Find<QWidget>(PanelControl::ReplaySpeed)->isHidden()); // Live
    EXPECT_TRUE(Find<QWidget>(PanelControl::ReplaySpeedCaption)->isHidden());
    Find<QRadioButton>(PanelControl::Replay)->click();
    EXPECT_TRUE(Usable(PanelControl::ReplaySpeed));
    EXPECT_EQ(Find<QLabel>(PanelControl::ReplaySpeedCaption)->text(), QStringLiteral("Speed:"));
    QStringList texts;
    for (int i = 0; i < pSpeed->count(); ++i)
        texts << pSpeed->itemText(i);
    EXPECT_EQ(texts, (QStringList{"1x", "2x", "5x", "10x", "Max"}));
    EXPECT_EQ(pSpeed->currentText(), QStringLiteral("1x"));

    m_main.Clear();
    pSpeed->setCurrentIndex(2);
    emit pSpeed->activated(2);
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"SetReplaySpeed(5)"});
    EXPECT_EQ(m_pPanel->GetModel().Replay().GetReplaySpeed(), ReplaySpeed::X5);
    ASSERT_TRUE(Model().SaveConfiguration(0, 0, 800, 600));

    auto pLoaded = MakePanel();
    pLoaded->InitDialog();
    m_main.Clear();
    pLoaded->GetModel().LoadConfiguration();
    EXPECT_EQ(FindControl<QComboBox>(*pLoaded, PanelControl::ReplaySpeed)->currentText(),
              QStringLiteral("5x"));
    EXPECT_EQ(m_main.Count("SetReplaySpeed(5)"), 1);
}

// "STEP" is offered exactly when "RESUME" is in the stopped state (a replay stopped inside its
// file), and asks the main window for one step.
TEST_F(ReplayPanelTest, StepIsOfferedWhileStoppedInsideTheFile)
{
    EXPECT_FALSE(Usable(PanelControl::ReplayStep)); // Live
    StartReplay();
    EXPECT_FALSE(Usable(PanelControl::ReplayStep));       // started
    Find<QPushButton>(PanelControl::ReplayStop)->click(); // STOP
    EXPECT_TRUE(Usable(PanelControl::ReplayStep));
    EXPECT_TRUE(Usable(PanelControl::ReplayResume));
    EXPECT_FALSE(Usable(PanelControl::ReplayStop));
    m_main.Clear();
    Find<QPushButton>(PanelControl::ReplayStep)->click();
    EXPECT_EQ(m_main.Calls(), std::vector<std::string>{"StepReplay()"});
    Find<QPushButton>(PanelControl::ReplayResume)->click(); // RESUME
    EXPECT_FALSE(Usable(PanelControl::ReplayStep));
    Find<QPushButton>(PanelControl::ReplayStop)->click();
    // A step that reaches the end: the reader reports it, START comes back.
    m_main.m_bReplayIdle = true;
    m_pPanel->ReplayFinished(m_main.m_nReplaySerial.load());
    EXPECT_TRUE(WaitUntil([this] { return Usable(PanelControl::ReplayStart); }));
    EXPECT_FALSE(Usable(PanelControl::ReplayStep));
    EXPECT_FALSE(Usable(PanelControl::ReplayResume));
    Find<QRadioButton>(PanelControl::Live)->click(); // Live
    EXPECT_FALSE(Usable(PanelControl::ReplayStep));
}

// The new replay controls lie inside the replay group and overlap no control that can be shown
// with them, at every panel width the main window allows.
TEST_F(ReplayPanelTest, SpeedAndStepOverlapNothingAtAnyWidth)
{
    StartReplay();
    Find<QPushButton>(PanelControl::ReplayStop)
        ->click(); // stopped inside the file: STEP, RESUME and the speed
    QWidget mainWindow;
    m_pPanel->setParent(&mainWindow);
    mainWindow.show();
    const QRect group = Find<QWidget>(PanelControl::ReplayGroup)->geometry();
    for (int nWidth : {510, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1500, 1728, 1920, 2560})
    {
        SCOPED_TRACE(nWidth);
        mainWindow.resize(nWidth, 440);
        m_pPanel->PlacePanel(0, 0, nWidth, 160);
        for (PanelControl eControl : {PanelControl::ReplayStep, PanelControl::ReplaySpeed,
                                      PanelControl::ReplaySpeedCaption})
        {
            QWidget* pControl = Find<QWidget>(eControl);
            ASSERT_FALSE(pControl->isHidden()) << ControlText(eControl);
            EXPECT_TRUE(group.contains(pControl->geometry())) << ControlText(eControl);
            // Its neighbours: the controls placed in the same parent (the panel's content area).
            QWidget* pParent = pControl->parentWidget();
            for (QWidget* pOther : pParent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            {
                if (pOther == pControl || pOther->isHidden() || qobject_cast<QGroupBox*>(pOther))
                    continue;
                EXPECT_FALSE(pControl->geometry().intersects(pOther->geometry()))
                    << ControlText(eControl) << " overlaps " << pOther->objectName().toStdString();
            }
        }
    }
    m_pPanel->setParent(nullptr);
}

// At every progress tick the slider shows the replayed share, unless the operator holds it.
TEST_F(ReplayPanelTest, SliderFollowsPlaybackUnlessHeld)
{
    StartReplay(1000);
    auto* pSlider = Find<QSlider>(PanelControl::ReplaySlider);
    m_main.m_nReplayedBytes = 420;
    m_pPanel->OnTimer(1);
    EXPECT_EQ(pSlider->value(), 42);

    pSlider->setSliderDown(true); // dragged
    m_main.m_nReplayedBytes = 600;
    m_pPanel->OnTimer(1);
    EXPECT_EQ(pSlider->value(), 42);
    pSlider->setSliderDown(false);

    // A button held on the groove: the slider has moved by a page and stays there until the
    // release, which positions the replay there.
    QTest::mousePress(pSlider, Qt::LeftButton, Qt::NoModifier, QPoint(pSlider->width() - 2, 5));
    const int nPressed = pSlider->value();
    m_main.m_nReplayedBytes = 700;
    m_pPanel->OnTimer(1);
    EXPECT_EQ(pSlider->value(), nPressed);
    QTest::mouseRelease(pSlider, Qt::LeftButton, Qt::NoModifier, QPoint(pSlider->width() - 2, 5));
    const std::string strSeek = "SeekReplay(" + std::to_string(nPressed) + ")";
    EXPECT_TRUE(WaitUntil([&] { return m_main.Count(strSeek) == 1; })) << strSeek;

    m_main.m_nReplayedBytes = 900;
    m_pPanel->OnTimer(1);
    EXPECT_EQ(pSlider->value(), 90);
}

// A seek that leaves the replay reader positioned inside the file offers RESUME and STEP, also
// after the end of a replay, when the reader was idle before the seek.
TEST_F(ReplayPanelTest, SeekAfterTheEndOffersResume)
{
    StartReplay();
    m_main.m_bReplayIdle = true;
    m_pPanel->ReplayFinished(m_main.m_nReplaySerial.load());
    ASSERT_TRUE(WaitUntil(
        [this] { return Model().Settings().GetOperationMode() == OperationMode::Stopped; }));
    EXPECT_TRUE(Usable(PanelControl::ReplayStart));
    // The reader is positioned (no longer idle) once its seek returns.
    m_main.m_bReplayIdle = false;
    Find<QSlider>(PanelControl::ReplaySlider)->setValue(40);
    m_pPanel->OnSliderReleased();
    EXPECT_TRUE(Usable(PanelControl::ReplayResume));
    EXPECT_TRUE(Usable(PanelControl::ReplayStep));
    EXPECT_FALSE(Usable(PanelControl::ReplayStart));
}

// "Replay File..." opens in the job folder, with the archive files' filter.
TEST_F(ReplayPanelTest, ReplayFileDialogOpensInTheJobFolder)
{
    const std::filesystem::path job = m_home / "Data" / "JobName"; // the default folders
    ASSERT_TRUE(std::filesystem::is_directory(job));
    auto pFresh = MakePanel(); // with the panel's own file dialog
    pFresh->InitDialog();
    pFresh->GetModel().LoadConfiguration();
    FindControl<QRadioButton>(*pFresh, PanelControl::Replay)->click();
    QString strDirectory;
    QStringList filters;
    ModalAnswer answer(
        [&](QDialog& dialog)
        {
            if (auto* pFileDialog = qobject_cast<QFileDialog*>(&dialog))
            {
                strDirectory = pFileDialog->directory().absolutePath();
                filters = pFileDialog->nameFilters();
            }
            dialog.reject();
        });
    FindControl<QPushButton>(*pFresh, PanelControl::ReplayFileButton)->click();
    EXPECT_TRUE(answer.WasAnswered());
    EXPECT_EQ(strDirectory, QDir(QString::fromStdString(job.string())).absolutePath());
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters.front().contains(QStringLiteral("*.raa")));
    EXPECT_TRUE(pFresh->GetModel().Settings().GetReplayFile().empty()); // cancelled: nothing chosen
}
