// The small controls of the panel: the LED indicator, the start warning, the folder picker, the
// alarm beeper and the pictures.

#include "app/ConfigurationSettings.h"
#include "common/NativePath.h"
#include "dialogs/ArchiveDlg.h"
#include "dialogs/Beeper.h"
#include "dialogs/CFolderDialog.h"
#include "dialogs/DialogControls.h"
#include "dialogs/Led.h"
#include "dialogs/PanelPictures.h"
#include "dialogs/SystemStartDlg.h"
#include "dialogs/SystemToneOutput.h"
#include "display/ColorScale.h"
#include "tests/gui/ControlDlgTestSupport.h"
#include "tests/support/FindControl.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace
{

// Owns one scratch directory for a test: the constructor makes it and the destructor removes the
// whole tree. Pass it by reference, because the implicit copy would hold the same path and its
// destructor would delete the tree while the first object still uses it.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp() writes the unique suffix over the six X characters, so the template has to be
        // a writable array and not a pointer to a literal. It returns that same array, and m_path
        // copies the text before the array goes out of scope.
        char pchTemplate[] = "/tmp/nerio_folders_XXXXXX";
        m_path = ::mkdtemp(pchTemplate);
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    // Joins a relative name to the temporary root, so "Data/Job1" gives <root>/Data/Job1; without
    // an argument it gives the root itself. It neither creates nor checks anything, which lets
    // tests name folders that do not exist, such as "Missing". An absolute name would replace the
    // root in the join.
    QString Path(const char* pchSub = nullptr) const
    {
        return QString::fromStdString(pchSub ? (m_path / pchSub).string() : m_path.string());
    }
    // Makes missing parents as well, so Make("Data/Job1") also creates Data. Folders that exist
    // already are no error, so a deeper folder can be added by a second call.
    void Make(const char* pchSub) const { std::filesystem::create_directories(m_path / pchSub); }

private:
    std::filesystem::path m_path;
};

// Resolves links and dots, so that two spellings of one folder compare equal, for example where
// the temporary directory is reached through a link. QDir gives an empty text for a folder that
// does not exist, so compare folders the test has made, or two missing ones would look alike.
QString Canonical(const QString& strPath)
{
    return QDir(strPath).canonicalPath();
}

// Every entry under folder, as paths relative to it.
std::set<std::string> TreeOf(const QString& strFolder)
{
    // A sorted set, because directory iteration has no fixed order and the tests compare whole
    // trees with ==.
    std::set<std::string> entries;
    const std::filesystem::path root = strFolder.toStdString();
    // The iterator leaves out the root itself and goes down into subfolders, so a root holding
    // Data/Job1 gives "Data" and "Data/Job1". Files are listed too, which is how a stray file
    // would be noticed. It throws if the root is missing.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        entries.insert(std::filesystem::relative(entry.path(), root).string());
    return entries;
}

// A job picker rooted at folder/Data that answers "New Folder..." with each name in turn.
class NewFolderPicker
{
public:
    NewFolderPicker(const TempFolder& folder, unsigned nFlags)
        : m_picker(QStringLiteral("Select Job for Data Archival"), QString(), nullptr, nFlags)
    {
        // The result is kept for IsRooted() because the ASSERT macros cannot be used in a
        // constructor. Tests assert IsRooted() before they rely on the root.
        m_bRooted = m_picker.SetRootFolder(folder.Path("Data"));
        // The question handler stands in for the name box, so no second modal window opens. It
        // captures this, so the object must stay where it was built: do not copy it or put it in a
        // container that moves it.
        m_picker.SetNameQuestion(
            [this](const QString& strPrompt) -> std::optional<QString>
            {
                // Recorded before answering, so a cancelled question counts as asked too.
                m_strPrompts.push_back(strPrompt);
                return m_strAnswer;
            });
    }
    bool IsRooted() const { return m_bRooted; }
    // The button can be fetched from a picker that does not offer it as well; there it exists but
    // is not visible, which the tests about rootless pickers use.
    QPushButton* Button()
    {
        return support::FindControl<QPushButton>(m_picker, FolderControl::NewFolder);
    }
    // The answer is stored before the click because the click asks the question and handles the
    // name before it returns. std::nullopt means the name box was cancelled, which is different
    // from an empty name that was confirmed.
    void Press(const std::optional<QString>& strName)
    {
        m_strAnswer = strName;
        QTest::mouseClick(Button(), Qt::LeftButton);
    }

    CFolderDialog m_picker;
    std::optional<QString> m_strAnswer;
    std::vector<QString> m_strPrompts;

private:
    bool m_bRooted = false;
};

} // namespace

// --- LED ---------------------------------------------------------------------------------

TEST(ControlDlgLed, SlotAboveFourIsTakenAsFour)
{
    Led led;
    // Slot 7 lies past the last one, so the picture goes to slot 4. The loop then checks that
    // slots 0 to 3 still hold 0, meaning that no picture was loaded there.
    led.LoadBitmap(7, IDB_LAMP_YELLOW);
    EXPECT_EQ(led.GetSlotResource(4), IDB_LAMP_YELLOW);
    for (int nSlot = 0; nSlot < 4; ++nSlot)
    {
        EXPECT_EQ(led.GetSlotResource(nSlot), 0) << nSlot;
    }
    // SetState() limits its argument in the same way: 9 becomes 4, and the picture shown is the
    // one stored through slot 7 above.
    led.SetState(9);
    EXPECT_EQ(led.GetState(), 4);
    EXPECT_EQ(led.pixmap().toImage(), LoadPicture(IDB_LAMP_YELLOW).toImage());
}

TEST(ControlDlgLed, SelectingAStateShowsItsPictureAndTheControl)
{
    QWidget parent;
    // The parent owns the lamp and deletes it at the end of the test.
    Led* pLed = new Led(&parent);
    pLed->LoadBitmap(0, IDB_LAMP_GREEN);
    pLed->LoadBitmap(1, IDB_LAMP_RED);
    // Hidden on purpose, so that the next SetState() has something to undo. The check uses
    // isHidden() because the parent is not shown: isVisible() would stay false even after the lamp
    // was shown.
    pLed->hide();
    pLed->SetState(1);
    EXPECT_FALSE(pLed->isHidden());
    EXPECT_EQ(pLed->pixmap().toImage(), LoadPicture(IDB_LAMP_RED).toImage());
    pLed->SetState(0);
    EXPECT_EQ(pLed->pixmap().toImage(), LoadPicture(IDB_LAMP_GREEN).toImage());
}

TEST(ControlDlgLed, LampsAreTwentyByNineteenInTheirColour)
{
    struct LampCase
    {
        int nResourceId;
        int nRed, nGreen, nBlue; // dominant component expected at the centre
    };
    const LampCase cases[] = {
        {IDB_LAMP_BLUE, 0, 0, 1}, {IDB_LAMP_GREEN, 0, 1, 0}, {IDB_LAMP_RED, 1, 0, 0}};
    for (const LampCase& c : cases)
    {
        const QImage image = LoadPicture(c.nResourceId).toImage();
        // Fatal, so that a picture of the wrong size or a missing one is not read at a pixel
        // outside it.
        ASSERT_EQ(image.size(), QSize(20, 19));
        // A pixel near the middle of the 20 by 19 picture. Its shade is left open and just the
        // dominant component is tested.
        const QColor centre = image.pixelColor(10, 11);
        // Each component is compared with the largest in both directions. For the green lamp,
        // green must equal the maximum while red and blue must lie below it, so a gray or white
        // centre fails as well.
        const int nMax = std::max({centre.red(), centre.green(), centre.blue()});
        EXPECT_EQ(centre.red() == nMax, c.nRed == 1) << c.nResourceId;
        EXPECT_EQ(centre.green() == nMax, c.nGreen == 1) << c.nResourceId;
        EXPECT_EQ(centre.blue() == nMax, c.nBlue == 1) << c.nResourceId;
    }
    // An unknown resource number gives a null pixmap instead of some default picture.
    EXPECT_TRUE(LoadPicture(9999).isNull());
}

// The legend bars are the displays' palettes from the minimum (left) to the maximum.
TEST(ControlDlgPictures, LegendBarsMatchTheDisplayPalettes)
{
    // With a width of 100 pixels, column x stands for the value x / 100, so a column can be
    // compared directly with the palette.
    const QImage gray = LoadPicture(IDB_GRAY_BAR, QSize(100, 10)).toImage();
    const QImage colour = LoadPicture(IDB_COLOR_BAR, QSize(100, 10)).toImage();
    // Both ends, the middle and the quarters. The last column is 99, so the highest value tested
    // is 0.99 and not 1.0.
    for (int x : {0, 25, 50, 75, 99})
    {
        const float f = static_cast<float>(x) / 100.0f;
        const ScaleColor expectedGray = ColorScale(f, 0.0f, 1.0f, false);
        const ScaleColor expectedColour = ColorScale(f, 0.0f, 1.0f, true);
        EXPECT_EQ(gray.pixelColor(x, 5),
                  QColor(expectedGray.nRed, expectedGray.nGreen, expectedGray.nBlue))
            << x;
        EXPECT_EQ(colour.pixelColor(x, 5),
                  QColor(expectedColour.nRed, expectedColour.nGreen, expectedColour.nBlue))
            << x;
    }
}

// --- Start warning -----------------------------------------------------------------------

TEST(ControlDlgStartWarning, ShowsItsTextsAndHidesItsButtons)
{
    SystemStartDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("WARNING"));
    QStringList texts;
    // The texts are collected first and then looked up, so the test does not depend on how many
    // labels there are or on their order.
    for (QLabel* pLabel : dialog.findChildren<QLabel*>())
    {
        texts << pLabel->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("UNABLE TO START")));
    EXPECT_TRUE(texts.contains(QStringLiteral("SYSTEM NOT INITIALIZED")));
    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    EXPECT_EQ(buttons.size(), 2);
    for (QPushButton* pButton : buttons)
    {
        // The dialog is not opened here, so isVisible() would be false for any child. isHidden()
        // tells that the buttons were hidden explicitly.
        EXPECT_TRUE(pButton->isHidden());
    }
}

TEST(ControlDlgStartWarning, EnterEscapeAndCloseBoxDismissIt)
{
    // Return and the keypad's Enter are two different keys in Qt, so both are tried. The 0 is no
    // key: it stands for the close box.
    for (int nKey : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape), 0})
    {
        SystemStartDlg dialog;
        // Queued before exec(), which blocks until the dialog ends; the timer fires in the
        // dialog's own event loop.
        QTimer::singleShot(0, &dialog,
                           [&dialog, nKey]
                           {
                               if (nKey == 0)
                               {
                                   dialog.close();
                               }
                               else
                               {
                                   QTest::keyClick(&dialog, static_cast<Qt::Key>(nKey));
                               }
                           });
        // Ends the dialog after ten seconds if the key had no effect, so that a failure is
        // reported instead of hanging the whole run. The timer is local to the loop body, so it is
        // gone before the next key is tried.
        QTimer guard;
        guard.setSingleShot(true);
        bool bTimedOut = false;
        QObject::connect(&guard, &QTimer::timeout, &dialog,
                         [&]
                         {
                             bTimedOut = true;
                             dialog.done(99);
                         });
        guard.start(10000);
        dialog.exec();
        EXPECT_FALSE(bTimedOut) << nKey;
        EXPECT_FALSE(dialog.isVisible());
    }
}

// --- Folder picker -----------------------------------------------------------------------

TEST(ControlDlgFolderPicker, CancelKeepsThePreviousSelection)
{
    TempFolder folder;
    folder.Make("Data/JobA");
    CFolderDialog picker(QStringLiteral("Select Folder for Data Archival"), folder.Path("Data"));
    {
        // The answer has to exist before DoModal(), which blocks until the callback has pressed a
        // button. The inner scope ends it before the second run installs its own.
        ModalAnswer answer(
            [&](QDialog&)
            {
                picker.SelectFolder(folder.Path("Data/JobA"));
                support::FindControl<QPushButton>(picker, FolderControl::Ok)->click();
            });
        EXPECT_EQ(picker.DoModal(), CFolderDialog::IDOK_RESULT);
    }
    EXPECT_EQ(picker.GetFolderPath(), Canonical(folder.Path("Data/JobA")));
    EXPECT_EQ(picker.GetFolderDisplayName(), QStringLiteral("JobA"));
    {
        ModalAnswer answer(
            [&](QDialog&)
            {
                // The selection moves to Data before Cancel, so a picker that stored its result
                // while selecting, and not on OK, would lose JobA and fail the last two checks.
                picker.SelectFolder(folder.Path("Data"));
                support::FindControl<QPushButton>(picker, FolderControl::Cancel)->click();
            });
        EXPECT_EQ(picker.DoModal(), CFolderDialog::IDCANCEL_RESULT);
    }
    EXPECT_EQ(picker.GetFolderPath(), Canonical(folder.Path("Data/JobA")));
    EXPECT_EQ(picker.GetFolderDisplayName(), QStringLiteral("JobA"));
}

TEST(ControlDlgFolderPicker, InitialFolderIsSelectedWhenItOpens)
{
    TempFolder folder;
    folder.Make("Data");
    CFolderDialog picker(QStringLiteral("Select Folder for Data Archival"), folder.Path("Data"),
                         nullptr,
                         CFolderDialog::BIF_RETURNONLYFSDIRS | CFolderDialog::BIF_STATUSTEXT);
    QString strSelected;
    QString strStatus;
    ModalAnswer answer(
        [&](QDialog& dialog)
        {
            // Read inside the callback, while the picker is open, since the test is about what is
            // selected at that moment. Rejecting afterwards lets DoModal() return.
            strSelected = picker.GetCurrentSelection();
            strStatus = picker.GetStatusText();
            dialog.reject();
        });
    picker.DoModal();
    // Had nothing been selected, the empty text would resolve to the working directory and the
    // comparison would still fail.
    EXPECT_EQ(Canonical(strSelected), Canonical(folder.Path("Data")));
    EXPECT_EQ(Canonical(strStatus), Canonical(folder.Path("Data")));
}

// The job folder choice is rooted at the data folder: nothing outside it can be chosen.
TEST(ControlDlgFolderPicker, RootedPickerRefusesFoldersOutsideTheRoot)
{
    TempFolder folder;
    folder.Make("Data/Job1");
    folder.Make("Other");
    CFolderDialog picker(QStringLiteral("Select Job for Data Archival"));
    EXPECT_FALSE(picker.SetRootFolder(folder.Path("Missing")));
    ASSERT_TRUE(picker.SetRootFolder(folder.Path("Data")));
    EXPECT_FALSE(picker.SelectFolder(folder.Path("Other")));
    EXPECT_TRUE(picker.SelectFolder(folder.Path("Data/Job1")));
    // An empty root lifts the limit: Other, refused two lines above, can now be selected.
    EXPECT_TRUE(picker.SetRootFolder(QString()));
    EXPECT_TRUE(picker.SelectFolder(folder.Path("Other")));
}

TEST(ControlDlgFolderPicker, InvalidTypedNameKeepsThePickerOpen)
{
    TempFolder folder;
    folder.Make("Data/Job1");
    CFolderDialog picker(QStringLiteral("Select Job for Data Archival"), QString(), nullptr,
                         CFolderDialog::BIF_RETURNONLYFSDIRS | CFolderDialog::BIF_EDITBOX);
    ASSERT_TRUE(picker.SetRootFolder(folder.Path("Data")));
    bool bStillOpen = false;
    ModalAnswer answer(
        [&](QDialog& dialog)
        {
            auto* pEdit = support::FindControl<QLineEdit>(picker, FolderControl::FolderEdit);
            // The typed text is taken relative to the root, so "NoSuchJob" means Data/NoSuchJob,
            // which does not exist, while "Job1" below is found.
            pEdit->setText(QStringLiteral("NoSuchJob"));
            support::FindControl<QPushButton>(picker, FolderControl::Ok)->click();
            // Read right after the first OK. The flag starts as false, so the test also fails if
            // the callback did not run at all. The second OK must close the picker, or DoModal()
            // would not return.
            bStillOpen = dialog.isVisible();
            pEdit->setText(QStringLiteral("Job1"));
            support::FindControl<QPushButton>(picker, FolderControl::Ok)->click();
        });
    EXPECT_EQ(picker.DoModal(), CFolderDialog::IDOK_RESULT);
    EXPECT_TRUE(bStillOpen);
    EXPECT_EQ(picker.GetFolderPath(), Canonical(folder.Path("Data/Job1")));
}

TEST(ControlDlgFolderPicker, InitialFolderLongerThanTheBufferIsRefused)
{
    // One slash and 300 letters make 301 characters. The folder is dropped as a whole, not cut to
    // fit, since a shortened path would name a different folder.
    const QString strLong = QStringLiteral("/") + QString(300, QLatin1Char('a'));
    CFolderDialog picker(QStringLiteral("t"), strLong);
    EXPECT_TRUE(picker.GetInitialFolder().isEmpty());
    CFolderDialog fits(QStringLiteral("t"), QStringLiteral("/tmp"));
    EXPECT_EQ(fits.GetInitialFolder(), QStringLiteral("/tmp"));
}

TEST(ControlDlgFolderPicker, OkWithoutAnyChoiceIsAnError)
{
    CFolderDialog picker(QStringLiteral("t"));
    ModalAnswer answer([&](QDialog&)
                       { support::FindControl<QPushButton>(picker, FolderControl::Ok)->click(); });
    // With no initial folder, no root and nothing selected, OK gives a third result that callers
    // can tell from both OK and Cancel, and the path stays empty.
    EXPECT_EQ(picker.DoModal(), CFolderDialog::IDERROR_RESULT);
    EXPECT_TRUE(picker.GetFolderPath().isEmpty());
}

// "New Folder..." makes a folder directly inside the root and selects it, so that OK takes it.
TEST(ControlDlgFolderPicker, NewFolderIsMadeInsideTheRootAndSelected)
{
    TempFolder folder;
    folder.Make("Data/Job1");
    NewFolderPicker newFolder(folder,
                              CFolderDialog::BIF_RETURNONLYFSDIRS | CFolderDialog::BIF_NEWFOLDER);
    ASSERT_TRUE(newFolder.IsRooted());
    // Job1 is selected first, so that the later result proves that the selection moved to the new
    // folder.
    ASSERT_TRUE(newFolder.m_picker.SelectFolder(folder.Path("Data/Job1")));
    ModalAnswer answer(
        [&](QDialog&)
        {
            // A failing ASSERT here leaves just the callback and not the test function.
            ASSERT_TRUE(newFolder.Button()->isVisible());
            newFolder.Press(QStringLiteral("Pier 8"));
            support::FindControl<QPushButton>(newFolder.m_picker, FolderControl::Ok)->click();
        });
    EXPECT_EQ(newFolder.m_picker.DoModal(), CFolderDialog::IDOK_RESULT);
    ASSERT_EQ(newFolder.m_strPrompts.size(), 1u);
    // The question tells the operator where the folder will go, in the form ShownPath() gives to
    // paths, so the expected text goes through the same function.
    EXPECT_NE(newFolder.m_strPrompts[0].indexOf(
                  QString::fromStdString(ShownPath(Canonical(folder.Path("Data")).toStdString()))),
              -1)
        << newFolder.m_strPrompts[0].toStdString();
    EXPECT_TRUE(QFileInfo(folder.Path("Data/Pier 8")).isDir());
    // Comparing the whole tree also catches a folder made in the wrong place, for example inside
    // the selected Job1.
    EXPECT_EQ(TreeOf(folder.Path()), (std::set<std::string>{"Data", "Data/Job1", "Data/Pier 8"}));
    EXPECT_EQ(newFolder.m_picker.GetFolderPath(), Canonical(folder.Path("Data/Pier 8")));
    EXPECT_EQ(newFolder.m_picker.GetFolderDisplayName(), QStringLiteral("Pier 8"));
    EXPECT_TRUE(newFolder.m_picker.GetNewFolderMessage().isEmpty());
}

// A name that is not one folder name, or that exists already, creates nothing anywhere, keeps
// the selection and says why; a cancelled name box does nothing at all.
TEST(ControlDlgFolderPicker, NewFolderRefusesPathsAndExistingNames)
{
    TempFolder folder;
    folder.Make("Data/Job1");
    folder.Make("Data/Job1/Deeper");
    // A plain file, to show that a name is taken whatever kind of entry holds it. The temporary
    // stream closes at the end of the statement, so the file is there before the tree is recorded.
    std::ofstream(folder.Path("Data/notes.txt").toStdString()) << "x";
    NewFolderPicker newFolder(folder,
                              CFolderDialog::BIF_RETURNONLYFSDIRS | CFolderDialog::BIF_NEWFOLDER);
    ASSERT_TRUE(newFolder.IsRooted());
    ASSERT_TRUE(newFolder.m_picker.SelectFolder(folder.Path("Data/Job1")));
    const std::set<std::string> before = TreeOf(folder.Path());
    const QString strNotAName = QStringLiteral("is not a folder name");
    const QString strExists = QStringLiteral("already exists in");
    // Pairs of a typed name and a part of the expected reason. Separators of both kinds, dot
    // names, blanks and a control character are not names. " Job1 " is reported as existing, so
    // surrounding blanks are ignored. The 300 letters are refused for the length of the path they
    // would lead to.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("../Outside"), strNotAName},
        {QStringLiteral("Job1/Inner"), strNotAName},
        {QStringLiteral("Job1\\Inner"), strNotAName},
        {QStringLiteral("/tmp/Outside"), strNotAName},
        {QStringLiteral(".."), strNotAName},
        {QStringLiteral("."), strNotAName},
        {QStringLiteral(""), strNotAName},
        {QStringLiteral("   "), strNotAName},
        {QStringLiteral("Tab\there"), strNotAName},
        {QStringLiteral("Job1"), strExists},
        {QStringLiteral(" Job1 "), strExists},
        {QStringLiteral("notes.txt"), strExists},
        {QString(300, QLatin1Char('a')), QStringLiteral("cannot be created: its path would be")},
    };
    for (const auto& [strName, strWhy] : cases)
    {
        SCOPED_TRACE(strName.toStdString());
        newFolder.Press(strName);
        const QString strMessage = newFolder.m_picker.GetNewFolderMessage();
        EXPECT_NE(strMessage.indexOf(strWhy), -1) << strMessage.toStdString();
        EXPECT_EQ(TreeOf(folder.Path()), before);
        // The refusal must leave Job1 selected, so that a following OK would still take it.
        EXPECT_EQ(Canonical(newFolder.m_picker.GetCurrentSelection()),
                  Canonical(folder.Path("Data/Job1")));
    }
    newFolder.Press(std::nullopt);
    // The 13 names and the cancelled question make 14 prompts: a refused name is not asked for
    // again within the same press.
    EXPECT_EQ(newFolder.m_strPrompts.size(), std::size(cases) + 1);
    EXPECT_EQ(TreeOf(folder.Path()), before);
}

// A folder that cannot be made says why, in the system's words.
TEST(ControlDlgFolderPicker, NewFolderThatCannotBeMadeSaysWhy)
{
    TempFolder folder;
    folder.Make("Data");
    NewFolderPicker newFolder(folder,
                              CFolderDialog::BIF_RETURNONLYFSDIRS | CFolderDialog::BIF_NEWFOLDER);
    ASSERT_TRUE(newFolder.IsRooted());
    // The data folder's disk goes away while the picker is open.
    std::filesystem::remove_all(folder.Path("Data").toStdString());
    newFolder.Press(QStringLiteral("Pier8"));
    const QString strMessage = newFolder.m_picker.GetNewFolderMessage();
    EXPECT_NE(strMessage.indexOf(QStringLiteral("Unable to create folder \"Pier8\"")), -1)
        << strMessage.toStdString();
    // The text comes from the same strerror() call, so the check does not depend on the wording or
    // language of the system.
    EXPECT_NE(strMessage.indexOf(QString::fromLocal8Bit(std::strerror(ENOENT))), -1)
        << strMessage.toStdString();
    // The picker makes one folder and not the missing parents, so the vanished data folder must
    // not come back.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("Data").toStdString()));
}

// Only a rooted picker that asks for it offers "New Folder...": the data folder itself is
// chosen from the whole file system, where nothing is created.
TEST(ControlDlgFolderPicker, NewFolderOnlyInsideARoot)
{
    TempFolder folder;
    folder.Make("Data");
    const unsigned nNewFolder = CFolderDialog::BIF_RETURNONLYFSDIRS | CFolderDialog::BIF_NEWFOLDER;
    NewFolderPicker without(folder, CFolderDialog::BIF_RETURNONLYFSDIRS);
    NewFolderPicker unrooted(folder, nNewFolder);
    // The helper roots its picker when built, so the root is taken away again here.
    ASSERT_TRUE(unrooted.m_picker.SetRootFolder(QString()));
    NewFolderPicker rooted(folder, nNewFolder);
    // Shown without a modal loop, because isVisible() is true only for a child of a shown window.
    for (NewFolderPicker* pPicker : {&without, &unrooted, &rooted})
        pPicker->m_picker.show();
    EXPECT_FALSE(without.Button()->isVisible());
    EXPECT_FALSE(unrooted.Button()->isVisible());
    EXPECT_TRUE(rooted.Button()->isVisible());
    // Even when pressed, a picker without a root asks nothing and makes nothing.
    const std::set<std::string> before = TreeOf(folder.Path());
    // click() works on a button that is not visible, so the handler's own behaviour is tested and
    // not just the hiding.
    without.Button()->click();
    unrooted.Button()->click();
    EXPECT_TRUE(without.m_strPrompts.empty());
    EXPECT_TRUE(unrooted.m_strPrompts.empty());
    EXPECT_EQ(TreeOf(folder.Path()), before);
}

// The archive dialog's job picker offers "New Folder..." inside the data folder: the new folder
// becomes the job folder.
TEST(ControlDlgFolderPicker, ArchiveJobPickerMakesANewJobFolder)
{
    TempFolder folder;
    folder.Make("Data/Job1");
    ConfigurationSettings settings;
    settings.strDataFolder = folder.Path("Data").toStdString();
    settings.strJobFolder = "Job1";
    ArchiveDlg archive(settings, nullptr);
    bool bOffered = false;
    ModalAnswer answer(
        [&](QDialog& dialog)
        {
            // The archive dialog builds its picker itself, so the test can reach it only as the
            // modal dialog that has just opened.
            auto* pPicker = qobject_cast<CFolderDialog*>(&dialog);
            ASSERT_NE(pPicker, nullptr);
            pPicker->SetNameQuestion([](const QString&) { return QStringLiteral("Pier8"); });
            auto* pNew = support::FindControl<QPushButton>(*pPicker, FolderControl::NewFolder);
            ASSERT_NE(pNew, nullptr);
            // Noted before the click, while the picker is still open.
            bOffered = pNew->isVisible();
            pNew->click();
            support::FindControl<QPushButton>(*pPicker, FolderControl::Ok)->click();
        });
    // The click returns once the picker has been closed, so what follows can look at the results
    // directly.
    QTest::mouseClick(support::FindControl<QPushButton>(archive, ArchiveControl::JobFolderButton),
                      Qt::LeftButton);
    ASSERT_TRUE(answer.WasAnswered());
    EXPECT_TRUE(bOffered);
    EXPECT_TRUE(QFileInfo(folder.Path("Data/Pier8")).isDir());
    EXPECT_EQ(support::FindControl<QLabel>(archive, ArchiveControl::JobFolder)->text(),
              QStringLiteral("Pier8"));
    // OK gives the new folder out as the job folder.
    QTest::mouseClick(support::FindControl<QPushButton>(archive, ParameterDialogControl::Ok),
                      Qt::LeftButton);
    EXPECT_EQ(archive.GetSettings().strJobFolder, "Pier8");
}

// --- Beeper ------------------------------------------------------------------------------

BeepTiming FastBeeps()
{
    // Short enough for quick tests, yet with different lengths for the two kinds of tone, so that
    // a recorded pattern shows which tone was which.
    BeepTiming timing;
    timing.nShortToneMs = 20;
    timing.nLongToneMs = 40;
    timing.nPollMs = 5;
    timing.nStopWaitMs = 5;
    return timing;
}

TEST(ControlDlgBeeper, PatternIsThreeShortTonesAndOneLong)
{
    // Declared before the beeper, so that it is destroyed after it: the beeper's thread plays
    // through this pointer until it ends.
    CountingToneOutput tones;
    Beeper beeper(&tones, FastBeeps());
    ASSERT_TRUE(beeper.Start());
    EXPECT_EQ(std::string(Beeper::THREAD_NAME), "Beep Thread");
    beeper.RequestBeep();
    // The pattern count and the request flag are separate states and may change at different
    // moments, so both are awaited before the tones are read.
    ASSERT_TRUE(WaitUntil([&] { return beeper.GetPatternCount() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !beeper.IsBeepRequested(); }));
    const std::vector<std::pair<int, int>> expected = {
        {2100, 20}, {2100, 20}, {2100, 20}, {2100, 40}};
    EXPECT_EQ(tones.Tones(), expected);
}

// A request raised while the pattern sounds is cleared with it: the pattern does not repeat.
TEST(ControlDlgBeeper, RequestDuringThePatternIsAbsorbed)
{
    CountingToneOutput tones(15);
    Beeper beeper(&tones, FastBeeps());
    ASSERT_TRUE(beeper.Start());
    beeper.RequestBeep();
    // Once the first tone has begun, the next request surely falls after the thread took up the
    // first one.
    ASSERT_TRUE(WaitUntil([&] { return tones.m_nStarted.load() >= 1; }));
    beeper.RequestBeep();
    ASSERT_TRUE(WaitUntil([&] { return !beeper.IsBeepRequested(); }));
    // Several more passes of the thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(beeper.GetPatternCount(), 1);
    // One pattern has four tones; a repeated one would make eight.
    EXPECT_EQ(tones.Tones().size(), 4u);
}

TEST(ControlDlgBeeper, StopEndsTheThreadEvenDuringAPattern)
{
    BeepTiming timing = FastBeeps();
    timing.nLongToneMs = 60000; // stopping must not wait for this
    SystemToneOutput silent;
    Beeper beeper(&silent, timing);
    ASSERT_TRUE(beeper.Start());
    beeper.RequestBeep();
    // The three short tones take 3 x 20 = 60 ms, so after 100 ms the thread is normally inside the
    // long tone of 60 000 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    beeper.Stop();
    const auto nElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
    // The limit leaves plenty of room for a slow machine but lies far below the long tone, so
    // waiting for its end would be noticed.
    EXPECT_LT(nElapsedMs, 5000);
    EXPECT_FALSE(beeper.IsRunning());
    beeper.Stop(); // twice is harmless
}

// Without a sound device a tone is a silent wait of its own length.
TEST(ControlDlgBeeper, SystemToneKeepsItsLengthWithoutSound)
{
    SystemToneOutput output;
    // No stop is requested on this source, so the token lets the tone run its full length.
    std::stop_source stopSource;
    const auto start = std::chrono::steady_clock::now();
    output.PlayTone(2100, 120, stopSource.get_token());
    const auto nElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
    // Ten milliseconds are allowed for timer rounding. There is no upper limit, because a busy
    // machine may wake the thread late.
    EXPECT_GE(nElapsedMs, 110);
}
