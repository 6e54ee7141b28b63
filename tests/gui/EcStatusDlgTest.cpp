/*
 * Checks the status dialog for two heads: a callback fills one NRSensorStatus per head, and the
 * tests read the resulting field texts back through GetField and GetCounterField. The
 * EcStatusFields() table drives the loops over grouping, layout and scrolling, so a new row there
 * is covered without a change here. Where the timer must not interfere, the interval is 60000 ms
 * and the contents change only on explicit calls. A closed dialog destroys itself, so the tests
 * that wait for this create it with new and watch it through a QPointer; the others keep it on the
 * stack.
 */
#include "app/qt/EcStatusDlg.h"
#include "app/EcStatusFields.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

NRSensorStatus Head1Status()
{
    NRSensorStatus status;
    status.nSystemInitState = 1;
    status.nControlConnection = 1;
    status.nDataConnection = 1;
    status.nPacketNumber = 4711;
    status.fCtdTemp_C = 12.25f;
    status.fRefractiveIndex = 1.3406f;
    status.nMicroVersionMajor = 2;
    status.nMicroVersionMinor = 7;
    status.fScanRate_Hz = 20.0f;
    status.nOcbTemp_C = 31;
    return status;
}

QString Text(const EcStatusDlg& dlg, EcStatusValue eValue, int nHead)
{
    const QLineEdit* pField = dlg.GetField(eValue, nHead);
    return pField != nullptr ? pField->text() : QStringLiteral("<none>");
}

TEST(EcStatusDlg, EveryFieldInItsGroupAndFormat)
{
    // The dialog is neither shown nor given time for its timer: the texts read below come from the
    // refresh done during construction.
    EcStatusDlg dlg(
        [](NRSensorStatus& s1, NRSensorStatus& s2)
        {
            s1 = Head1Status();
            s2 = {}; // head 2 not connected
        });
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("EC Status Parameters"));
    EXPECT_EQ(dlg.GetRefreshInterval(), 1000);
    EXPECT_EQ(Text(dlg, EcStatusValue::SystemInitState, 1), QStringLiteral("1"));
    EXPECT_EQ(Text(dlg, EcStatusValue::PacketNumber, 1), QStringLiteral("4711"));
    // 12.25 is exact in binary, so one decimal is a tie, and the expected text takes the lower,
    // even digit.
    EXPECT_EQ(Text(dlg, EcStatusValue::CtdTemp, 1), QStringLiteral("12.2")); // one decimal
    // Three decimals, rounded: 1.3406 becomes 1.341.
    EXPECT_EQ(Text(dlg, EcStatusValue::RefractiveIndex, 1), QStringLiteral("1.341"));
    EXPECT_EQ(Text(dlg, EcStatusValue::MicroprocessorVersion, 1), QStringLiteral("2.7"));
    EXPECT_EQ(Text(dlg, EcStatusValue::ScanRate, 1), QStringLiteral("20.0"));
    EXPECT_EQ(Text(dlg, EcStatusValue::OcbTemp, 1), QStringLiteral("31"));

    // Head 2's all-zero copy shows zeros in every shown field.
    for (const EcStatusField& field : EcStatusFields())
    {
        if (field.bHidden)
            continue;
        const QString strText = Text(dlg, field.eValue, 2);
        // Integers read 0, while decimals keep their fixed number of places. The version joins
        // major and minor with a dot, so it reads 0.0 as well.
        EXPECT_TRUE(strText == "0" || strText == "0.0" || strText == "0.000")
            << field.pchLabel << ": " << strText.toStdString();
    }

    // Each group box holds its fields with their labels; the counters have a group of their own.
    std::set<QString> groupTitles;
    for (const QGroupBox* pBox : dlg.findChildren<QGroupBox*>())
        groupTitles.insert(pBox->title());
    EXPECT_EQ(groupTitles,
              (std::set<QString>{"Communications", "Time Sync, CTD", "Temperatures, Humidity, Env",
                                 "Performance", "OCB State", "Scan Line Integrity"}));
    for (const EcStatusField& field : EcStatusFields())
    {
        const QLineEdit* pEdit = dlg.GetField(field.eValue, 1);
        ASSERT_NE(pEdit, nullptr) << field.pchLabel;
        // The cast gives null unless the direct parent is a group box, so a field nested in a
        // further container widget would stop the test here.
        const auto* pBox = qobject_cast<const QGroupBox*>(pEdit->parentWidget());
        ASSERT_NE(pBox, nullptr);
        EXPECT_EQ(pBox->title().toStdString(), field.pchGroup) << field.pchLabel;
        EXPECT_EQ(dlg.GetField(field.eValue, 2)->parentWidget(), pBox);
        EXPECT_TRUE(pEdit->isReadOnly());
    }
}

TEST(EcStatusDlg, HiddenFieldsAreNeverShown)
{
    EcStatusDlg dlg(
        [](NRSensorStatus& s1, NRSensorStatus& s2)
        {
            s1 = Head1Status();
            s1.nScannerElFault = 1;
            s2 = s1;
            // Set after the copy, so that only head 2 has a gain; head 1 keeps the default.
            s2.nSystemGain = 6;
        });
    // Children of a window that is not shown are never visible, so without this call the checks
    // below would pass for any field. The visible SystemInitState field at the end confirms that
    // the window is really up.
    dlg.show();
    for (EcStatusValue eValue :
         {EcStatusValue::ScannerElFault, EcStatusValue::LaserOffFault, EcStatusValue::SystemGain})
    {
        for (int nHead : {1, 2})
        {
            ASSERT_NE(dlg.GetField(eValue, nHead), nullptr) << EcStatusFieldOf(eValue).pchLabel;
            EXPECT_FALSE(dlg.GetField(eValue, nHead)->isVisible())
                << EcStatusFieldOf(eValue).pchLabel;
        }
    }
    EXPECT_EQ(Text(dlg, EcStatusValue::ScannerElFault, 1), QStringLiteral("1"));
    // A gain left at its default gives an empty text, unlike the other fields, which show 0.
    // Hidden fields are still filled on refresh.
    EXPECT_EQ(Text(dlg, EcStatusValue::SystemGain, 1), QStringLiteral(""));
    EXPECT_EQ(Text(dlg, EcStatusValue::SystemGain, 2), QStringLiteral("6"));
    EXPECT_TRUE(dlg.GetField(EcStatusValue::SystemInitState, 1)->isVisible());
    // No events may be processed after this close: the dialog destroys itself once closed, and
    // this one lives on the stack.
    dlg.close();
}

TEST(EcStatusDlg, RefreshesOnItsTimer)
{
    int nCalls = 0;
    uint32_t nPacket = 1;
    auto* pDlg = new EcStatusDlg(
        [&](NRSensorStatus& s1, NRSensorStatus& s2)
        {
            ++nCalls;
            s1 = {};
            s1.nPacketNumber = nPacket;
            s2 = {};
        },
        20);
    QPointer<EcStatusDlg> dlg(pDlg);
    // No event loop has run yet, so this one call comes from the constructor and not from the
    // timer.
    EXPECT_EQ(nCalls, 1); // at once
    EXPECT_EQ(Text(*pDlg, EcStatusValue::PacketNumber, 1), QStringLiteral("1"));
    nPacket = 2;
    // Waiting runs the event loop, which the timer needs. The 10 s are only an upper limit; the
    // wait ends as soon as the new packet number shows.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Text(*pDlg, EcStatusValue::PacketNumber, 1) == QStringLiteral("2"); }, 10000));
    EXPECT_GE(nCalls, 2);
    pDlg->close();
    // The callback refers to nCalls and nPacket, so the dialog has to be gone before they leave
    // scope.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }, 5000));
}

TEST(EcStatusDlg, ClosingTellsAndDestroysTheWindow)
{
    for (int nWay = 0; nWay < 2; ++nWay)
    {
        // Without a status callback the fields still show zeros, as the check on head 2 below
        // expects.
        auto* pDlg = new EcStatusDlg(nullptr, 60000);
        QPointer<EcStatusDlg> dlg(pDlg);
        QSignalSpy closed(pDlg, &EcStatusDlg::closed);
        pDlg->setGeometry(0, 0, EcStatusDlg::WINDOW_WIDTH, EcStatusDlg::WINDOW_HEIGHT);
        pDlg->show();
        EXPECT_EQ(Text(*pDlg, EcStatusValue::SystemInitState, 2), QStringLiteral("0"));
        if (nWay == 0)
            pDlg->close();
        else
            QTest::keyClick(pDlg, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }, 5000)) << nWay;
        // The spy keeps its count after the dialog is destroyed, so it can be read here. Either
        // way of closing must emit the signal exactly once.
        EXPECT_EQ(closed.count(), 1) << nWay;
    }
}

TEST(EcStatusDlg, FitsItsWindow)
{
    EcStatusDlg dlg(nullptr, 60000);
    dlg.setGeometry(0, 0, EcStatusDlg::WINDOW_WIDTH, EcStatusDlg::WINDOW_HEIGHT);
    dlg.show();
    // Lets the pending layout work finish, so that the sizes and positions read below are final.
    QCoreApplication::processEvents();
    // Wide enough for the integrity counters beside the status groups.
    EXPECT_EQ(dlg.size(), QSize(1240, 650));
    for (const EcStatusField& field : EcStatusFields())
    {
        if (field.bHidden)
            continue;
        for (int nHead : {1, 2})
        {
            const QLineEdit* pEdit = dlg.GetField(field.eValue, nHead);
            // Mapped to dialog coordinates, because a field's own position is relative to its
            // group box.
            const QRect rect(pEdit->mapTo(&dlg, QPoint(0, 0)), pEdit->size());
            EXPECT_TRUE(dlg.rect().contains(rect)) << field.pchLabel;
        }
    }
    for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
    {
        for (int nHead = 1; nHead <= 2; ++nHead)
        {
            const QLineEdit* pEdit = dlg.GetCounterField(static_cast<IntegrityCount>(i), nHead);
            ASSERT_NE(pEdit, nullptr);
            const QRect rect(pEdit->mapTo(&dlg, QPoint(0, 0)), pEdit->size());
            EXPECT_TRUE(dlg.rect().contains(rect))
                << IntegrityCountName(static_cast<IntegrityCount>(i));
        }
    }
    dlg.close();
}

// On a screen too small for all of it the window keeps the smaller size it is given, and every
// field is reached by scrolling.
TEST(EcStatusDlg, SmallerWindowScrollsToEveryField)
{
    EcStatusDlg dlg(nullptr, 60000);
    dlg.setGeometry(0, 0, 1000, 560);
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.size(), QSize(1000, 560));
    auto* pScroll = dlg.findChild<QScrollArea*>();
    ASSERT_NE(pScroll, nullptr);
    std::vector<const QLineEdit*> fields;
    for (const EcStatusField& field : EcStatusFields())
    {
        if (!field.bHidden)
        {
            fields.push_back(dlg.GetField(field.eValue, 1));
            fields.push_back(dlg.GetField(field.eValue, 2));
        }
    }
    for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
    {
        for (int nHead = 1; nHead <= 2; ++nHead)
            fields.push_back(dlg.GetCounterField(static_cast<IntegrityCount>(i), nHead));
    }
    bool bScrolled = false;
    for (const QLineEdit* pEdit : fields)
    {
        ASSERT_NE(pEdit, nullptr);
        SCOPED_TRACE(pEdit->objectName().toStdString());
        // The whole field into view (a text field's own request covers only its cursor).
        const QPoint centre =
            pEdit->mapTo(pScroll->widget(), QPoint(pEdit->width() / 2, pEdit->height() / 2));
        // The margins are half the field's size, plus one for the pixel lost when halving an odd
        // size. A field 61 wide has its centre at 30 and a margin of 31, which spans -1 to 61 and
        // so covers its pixels 0 to 60.
        pScroll->ensureVisible(centre.x(), centre.y(), pEdit->width() / 2 + 1,
                               pEdit->height() / 2 + 1);
        bScrolled |= pScroll->horizontalScrollBar()->value() > 0 ||
                     pScroll->verticalScrollBar()->value() > 0;
        const QWidget* pViewport = pScroll->viewport();
        // The position in the viewport includes the scroll offset, so this shows whether the field
        // is really in view after scrolling.
        const QRect rect(pEdit->mapTo(pViewport, QPoint(0, 0)), pEdit->size());
        EXPECT_TRUE(pViewport->rect().contains(rect));
        EXPECT_TRUE(dlg.rect().contains(QRect(pEdit->mapTo(&dlg, QPoint(0, 0)), pEdit->size())));
    }
    EXPECT_TRUE(bScrolled); // some fields lie beyond the smaller window
    dlg.close();
}

// The counters of each head in their fields, refreshed with the status.
TEST(EcStatusDlg, ShowsTheIntegrityCountersOfBothHeads)
{
    EcStatusDlg dlg(nullptr, 60000);
    EXPECT_EQ(dlg.GetCounterField(IntegrityCount::LinesDecoded, 1)->text(), QStringLiteral("0"));
    uint64_t nDecoded = 1234;
    // Setting the source refreshes the counters at once, as the 60 s timer cannot have fired: head
    // 1 shows 1234 + 1 = 1235 and head 2 shows 1236.
    dlg.SetCounterSource(
        [&nDecoded](int nHead)
        {
            HeadIntegrityCounters counters;
            counters[IntegrityCount::LinesDecoded] = nDecoded + static_cast<uint64_t>(nHead);
            counters[IntegrityCount::DropInvalidTime] = nHead == 2 ? 7 : 0;
            counters[IntegrityCount::Reconnects] = 3;
            return counters;
        });
    EXPECT_EQ(dlg.GetCounterField(IntegrityCount::LinesDecoded, 1)->text(), QStringLiteral("1235"));
    EXPECT_EQ(dlg.GetCounterField(IntegrityCount::LinesDecoded, 2)->text(), QStringLiteral("1236"));
    EXPECT_EQ(dlg.GetCounterField(IntegrityCount::DropInvalidTime, 1)->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.GetCounterField(IntegrityCount::DropInvalidTime, 2)->text(), QStringLiteral("7"));
    EXPECT_EQ(dlg.GetCounterField(IntegrityCount::Reconnects, 2)->text(), QStringLiteral("3"));
    // The source holds nDecoded by reference, so the next refresh picks up the new value: 5000 + 1
    // = 5001 for head 1.
    nDecoded = 5000;
    dlg.Refresh();
    EXPECT_EQ(dlg.GetCounterField(IntegrityCount::LinesDecoded, 1)->text(), QStringLiteral("5001"));
}

} // namespace
