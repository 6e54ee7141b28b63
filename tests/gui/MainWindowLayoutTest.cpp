// The main window's arrangement on the screens operators have: every control of the panel within
// reach at common sizes and at the minimum, the diagnostics window on the work area, and a
// keyboard focus at start-up where no key presses a button or opens a dialog. HOME points at a
// temporary folder for every test; the heads are never connected.

#include "app/Configuration.h"
#include "app/qt/CCorvaneDlg.h"
#include "app/qt/ControlDlg.h"
#include "app/qt/EcStatusDlg.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "display/qt/DisplayDlg.h"
#include "tests/gui/TestHome.h"
#include "tests/support/FindControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using support::ControlText;
using support::FindControl;

class MainWindowLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = testhome::EnterTestHome("nerio-layout", m_strSavedHome);
        // Loopback addresses and no head selected: the console never connects.
        ConfigurationSettings settings = MakeDefaultSettings();
        settings.strEcIpAddress1 = "127.0.5.9";
        settings.strEcIpAddress2 = "127.0.5.9";
        settings.bConnectHead1 = 0;
        settings.bConnectHead2 = 0;
        settings.bAutoConnect = false;
        settings.bAutoArchive = false;
        settings.strDataFolder = "C:\\Data";
        settings.strJobFolder = "Job";
        Configuration configuration(nullptr, NativePath(CFG_FILE_PATH));
        ASSERT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
        CCorvaneDlg::Options options;
        options.nTimerMs = 100;
        options.fnConfirmClose = [] { return false; };
        m_pDlg = std::make_unique<CCorvaneDlg>(options);
        m_pDlg->InitDialog();
        m_pPanel = m_pDlg->GetControl();
        m_pPanel->SetParameterDialogRunner(
            [this](ParameterDialog, QWidget*, ConfigurationSettings&, double, MessageLog*)
            {
                ++m_nDialogs;
                return false;
            });
    }

    void TearDown() override
    {
        m_pDlg.reset();
        testhome::LeaveTestHome(m_home, m_strSavedHome);
    }

    QRect OnWindow(const QWidget* pWidget) const
    {
        return QRect(pWidget->mapTo(m_pDlg.get(), QPoint(0, 0)), pWidget->size());
    }

    // The size buttons the operator can see, on the main window.
    std::vector<QRect> SizeButtons() const
    {
        std::vector<QRect> buttons;
        for (PanelControl eButton :
             {PanelControl::Shrink, PanelControl::Grow, PanelControl::Minimise,
              PanelControl::Maximise, PanelControl::Restore, PanelControl::Close})
        {
            const auto* pButton = FindControl<QWidget>(*m_pPanel, eButton);
            if (pButton != nullptr && pButton->isVisibleTo(m_pPanel))
                buttons.push_back(OnWindow(pButton));
        }
        return buttons;
    }

    // Every control of the panel shown in the current mode, by the name that is its id (Qt's
    // own parts of a scroll area have names of their own, beginning with "qt_").
    std::vector<QWidget*> PanelControls() const
    {
        std::vector<QWidget*> controls;
        for (QWidget* pWidget : m_pPanel->findChildren<QWidget*>())
        {
            const QString strName = pWidget->objectName();
            if (strName.isEmpty() || strName.startsWith(QStringLiteral("qt_")) ||
                qobject_cast<QScrollArea*>(pWidget) != nullptr || !pWidget->isVisibleTo(m_pPanel))
                continue;
            controls.push_back(pWidget);
        }
        return controls;
    }

    // A control can be reached when all of it can be brought into view on the window (scrolled
    // to, where the panel scrolls), clear of every size button. Group frames are wider than the
    // room at the smallest sizes; their controls are what must be reached.
    void ExpectEveryControlReachable() const
    {
        const std::vector<QRect> buttons = SizeButtons();
        ASSERT_FALSE(buttons.empty());
        const QRect panel = OnWindow(m_pPanel) & m_pDlg->rect();
        for (QWidget* pControl : PanelControls())
        {
            SCOPED_TRACE(pControl->objectName().toStdString());
            for (QWidget* pParent = pControl->parentWidget(); pParent != m_pPanel;
                 pParent = pParent->parentWidget())
            {
                if (auto* pScroll = qobject_cast<QScrollArea*>(pParent))
                    pScroll->ensureWidgetVisible(pControl, 0, 0);
            }
            // What every widget the control lies on leaves of it.
            QRect shown = panel;
            for (QWidget* pParent = pControl->parentWidget(); pParent != m_pPanel;
                 pParent = pParent->parentWidget())
                shown &= OnWindow(pParent);
            const QRect rect = OnWindow(pControl);
            const bool bButton = std::find(buttons.begin(), buttons.end(), rect) != buttons.end();
            if (qobject_cast<QGroupBox*>(pControl) == nullptr)
            {
                EXPECT_TRUE(shown.contains(rect))
                    << "shown " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                    << shown.height() << ", control " << rect.x() << "," << rect.y() << " "
                    << rect.width() << "x" << rect.height();
            }
            if (bButton)
                continue;
            // What is shown of a control lies beside the size buttons, never under them.
            for (const QRect& button : buttons)
                EXPECT_FALSE((rect & shown).intersects(button));
        }
    }

    fs::path m_home;
    std::string m_strSavedHome;
    std::unique_ptr<CCorvaneDlg> m_pDlg;
    ControlDlg* m_pPanel = nullptr;
    int m_nDialogs = 0;
};

} // namespace

// Maximised and at the start-up size (90 %) on 1280 x 800 and 1366 x 768 screens, at the minimum
// size and on a full HD screen, live and in replay: every control of the panel can be reached,
// no size button covers one, and the graphs begin below the panel. Where everything fits, the
// panel is the strip of 160 rows it always was.
TEST_F(MainWindowLayoutTest, EveryPanelControlIsReachableAtEverySize)
{
    struct Case
    {
        int nWidth, nHeight;
        bool bFits;
    };
    const Case cases[] = {{1280, 800, false}, {1152, 720, false}, {1366, 768, false},
                          {1229, 691, false}, {510, 440, false},  {1728, 936, true},
                          {1920, 1080, true}};
    for (bool bReplay : {false, true})
    {
        if (bReplay)
            FindControl<QAbstractButton>(*m_pPanel, PanelControl::Replay)->click();
        ASSERT_EQ(ToNumber(m_pPanel->GetModel().Settings().GetOperationMode()) != 0, bReplay);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << c.nWidth << " x " << c.nHeight << (bReplay ? " replay" : " live"));
            m_pDlg->resize(c.nWidth, c.nHeight);
            QCoreApplication::processEvents();
            ASSERT_EQ(m_pDlg->size(), QSize(c.nWidth, c.nHeight));
            ExpectEveryControlReachable();
            const QRect panel = OnWindow(m_pPanel);
            const QLabel* pTitle = FindControl<QLabel>(*m_pDlg, MainControl::GraphTitle1);
            ASSERT_NE(pTitle, nullptr);
            EXPECT_GT(pTitle->geometry().top(), panel.bottom());
            EXPECT_GT(OnWindow(m_pDlg->GetDisplay(1)).top(), panel.bottom());
            if (c.bFits)
                EXPECT_EQ(panel.height(), 160);
            else
                EXPECT_GE(panel.height(), 160);
        }
    }
}

// "Start Scan" and "ESTOP" stay in view wherever the panel's groups are scrolled to.
TEST_F(MainWindowLayoutTest, ScanButtonsStayInViewWhileTheGroupsScroll)
{
    m_pDlg->resize(1280, 800);
    QCoreApplication::processEvents();
    const QRect before = m_pPanel->GetScanButtonsRect();
    auto* pScroll = m_pPanel->findChild<QScrollArea*>();
    ASSERT_NE(pScroll, nullptr);
    pScroll->ensureWidgetVisible(FindControl<QWidget>(*m_pPanel, PanelControl::AutoArchive), 0, 0);
    EXPECT_EQ(m_pPanel->GetScanButtonsRect(), before);
    const QRect panel(m_pPanel->mapToGlobal(QPoint(0, 0)), m_pPanel->size());
    EXPECT_TRUE(panel.contains(before));
    EXPECT_FALSE(before.intersects(
        QRect(pScroll->viewport()->mapToGlobal(QPoint(0, 0)), pScroll->viewport()->size())));
}

// At start-up no key presses a button or a radio, switches an option box or opens a dialog:
// the focus is on none of them. A click on a button or a box leaves the focus where it was, so
// that a later Space neither presses the button again nor switches the box back.
TEST_F(MainWindowLayoutTest, KeysPressNothingAndOpenNothing)
{
    // Any modal window a key might open is closed again and counted, so that the test goes on.
    int nModals = 0;
    QTimer modalGuard;
    QObject::connect(&modalGuard, &QTimer::timeout,
                     [&nModals]
                     {
                         if (QWidget* pModal = QApplication::activeModalWidget())
                         {
                             ++nModals;
                             pModal->close();
                         }
                     });
    modalGuard.start(20);
    const auto diagnosticsShown = []
    {
        for (QWidget* pTop : QApplication::topLevelWidgets())
            if (qobject_cast<EcStatusDlg*>(pTop) != nullptr && pTop->isVisible())
                return true;
        return false;
    };
    QCheckBox* pAutoArchive = FindControl<QCheckBox>(*m_pPanel, PanelControl::AutoArchive);
    ASSERT_NE(pAutoArchive, nullptr);

    // The start-up size on a 1280 x 800 screen.
    m_pDlg->resize(1152, 720);
    m_pDlg->activateWindow();
    QApplication::setActiveWindow(m_pDlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
    QWidget* pFocus = QApplication::focusWidget();
    ASSERT_NE(pFocus, nullptr);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(pFocus), nullptr)
        << pFocus->objectName().toStdString();

    const auto pressKeys = [this]
    {
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Left,
                            Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Space})
        {
            QTest::keyClick(m_pDlg->windowHandle(), key);
            QTest::qWait(1);
        }
        QTest::qWait(50);
    };
    const bool bArchiveBox = pAutoArchive->isChecked();
    pressKeys();
    // The keys did arrive: at this size the panel's groups scroll, and the arrows scrolled them.
    auto* pScroll = m_pPanel->findChild<QScrollArea*>();
    ASSERT_NE(pScroll, nullptr);
    EXPECT_GT(pScroll->horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(diagnosticsShown());
    EXPECT_EQ(m_nDialogs, 0);
    EXPECT_EQ(nModals, 0);
    EXPECT_FALSE(m_pPanel->GetModel().Scan().IsScanning());
    EXPECT_EQ(m_pPanel->GetModel().Settings().GetOperationMode(), OperationMode::Live);
    EXPECT_EQ(pAutoArchive->isChecked(), bArchiveBox);

    QTest::mouseClick(pAutoArchive, Qt::LeftButton);
    EXPECT_NE(pAutoArchive->isChecked(), bArchiveBox);
    QTest::mouseClick(FindControl<QPushButton>(*m_pPanel, PanelControl::ConnectionCfg),
                      Qt::LeftButton);
    EXPECT_EQ(m_nDialogs, 1);
    pressKeys();
    EXPECT_EQ(m_nDialogs, 1);
    EXPECT_EQ(nModals, 0);
    EXPECT_NE(pAutoArchive->isChecked(), bArchiveBox);
    EXPECT_FALSE(diagnosticsShown());
    EXPECT_FALSE(m_pPanel->GetModel().Scan().IsScanning());
    EXPECT_EQ(qobject_cast<QAbstractButton*>(QApplication::focusWidget()), nullptr);
}

// "Diagnostics" opens its window inside the work area of the screen, whatever its size.
TEST_F(MainWindowLayoutTest, DiagnosticsWindowOpensInsideTheWorkArea)
{
    FindControl<QPushButton>(*m_pPanel, PanelControl::Diagnostics)->click();
    QWidget* pStatus = nullptr;
    for (QWidget* pTop : QApplication::topLevelWidgets())
        if (qobject_cast<EcStatusDlg*>(pTop) != nullptr && pTop->isVisible())
            pStatus = pTop;
    ASSERT_NE(pStatus, nullptr);
    QCoreApplication::processEvents();
    const QRect work = m_pDlg->screen()->availableGeometry();
    EXPECT_TRUE(work.contains(pStatus->frameGeometry()))
        << work.width() << "x" << work.height() << " " << pStatus->width() << "x"
        << pStatus->height();
    EXPECT_FALSE(pStatus->frameGeometry().intersects(m_pPanel->GetScanButtonsRect()));
    pStatus->close();
}
