/*
 * Opens the close-confirmation dialog as a real window and checks its texts, its default button
 * and the result that each way of answering leaves. The default button matters beyond its look:
 * Enter goes to it, so a stray key press must land on NO. One test answers the shown dialog with
 * mouse and keys, another runs it through exec() as a modal call.
 */
#include "dialogs/AreYouSureDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

TEST(AreYouSureDlg, TextsAndDefaultButton)
{
    AreYouSureDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("CONFIRM YOU WANT TO CLOSE APPLICATION"));
    bool bQuestion = false;
    for (const QLabel* pLabel : dlg.findChildren<QLabel*>())
        bQuestion |=
            pLabel->text() == QStringLiteral("ARE YOU SURE YOU WANT TO CLOSE THE APPLICATION?");
    EXPECT_TRUE(bQuestion);
    EXPECT_EQ(dlg.GetNoButton()->text(), QStringLiteral("NO, DO NOT CLOSE THE APPLICATION"));
    EXPECT_EQ(dlg.GetYesButton()->text(), QStringLiteral("YES, CLOSE THE APPLICATION"));
    EXPECT_TRUE(dlg.GetNoButton()->isDefault());
    EXPECT_FALSE(dlg.GetYesButton()->isDefault());
    EXPECT_TRUE(dlg.isModal());
}

// How each way of answering ends the dialog.
TEST(AreYouSureDlg, OnlyYesAccepts)
{
    enum Way
    {
        ClickYes,
        ClickNo,
        PressEnter,
        PressEscape
    };
    const std::pair<Way, int> cases[] = {{ClickYes, QDialog::Accepted},
                                         {ClickNo, QDialog::Rejected},
                                         {PressEnter, QDialog::Rejected},
                                         {PressEscape, QDialog::Rejected}};
    for (const auto& [way, nResult] : cases)
    {
        AreYouSureDlg dlg;
        // QDialog::Rejected is 0, which is also the result of a fresh dialog; starting from -1
        // makes the three rejecting cases fail if nothing sets a result.
        dlg.setResult(-1);
        dlg.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        switch (way)
        {
        case ClickYes:
            QTest::mouseClick(dlg.GetYesButton(), Qt::LeftButton);
            break;
        case ClickNo:
            QTest::mouseClick(dlg.GetNoButton(), Qt::LeftButton);
            break;
        case PressEnter:
            // The key goes to the dialog and not to a button, so this case passes through the
            // default button.
            QTest::keyClick(&dlg, Qt::Key_Return);
            break;
        case PressEscape:
            QTest::keyClick(&dlg, Qt::Key_Escape);
            break;
        }
        EXPECT_FALSE(dlg.isVisible()) << way;
        EXPECT_EQ(dlg.result(), nResult) << way;
    }
}

TEST(AreYouSureDlg, ExecReturnsTheAnswer)
{
    AreYouSureDlg dlg;
    // exec() blocks, so the click is queued first and runs once the dialog's own event loop turns.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.GetYesButton()->click(); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.GetNoButton()->click(); });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

} // namespace
