/*
 * Builds a modeless window of read-only fields for the status and scan line counters of two heads
 * and rewrites them on a timer. The widgets are made once by Build(), which leaves a pointer to
 * each field in m_fields and m_counterFields. Refresh() then takes data from the two source
 * callbacks, turns it into text and writes it through those pointers, so it must not run before
 * Build(). Each way of closing passes through NoteClosing(), which stops the timer and announces
 * the end once, before Qt deletes the window.
 */
#include "app/qt/EcStatusDlg.h"

#include "app/EcStatusFields.h"
#include "app/WindowGeometry.h"
#include "app/qt/WindowControls.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace
{

// Height of one field row, pixels: 40 rows fit the window in two columns of groups.
constexpr int FIELD_HEIGHT = 20;
constexpr int FIELD_WIDTH = 90;

} // namespace

// The order matters: Build() makes the fields that Refresh() fills, and the direct Refresh() gives
// the window its contents before the first timer tick. The counter source is still null here, so
// the counters show 0 until SetCounterSource() is called.
EcStatusDlg::EcStatusDlg(StatusSource fnSource, int nRefreshMs, QWidget* pParent)
    : QDialog(pParent), m_fnSource(std::move(fnSource))
{
    setObjectName(QString::fromLatin1(EcStatusColumn(1).pchWindowId));
    setWindowTitle(QStringLiteral("EC Status Parameters"));
    // The window deletes itself, so it has to be created with new, and a pointer kept by the
    // creator is dead after closed() and the deletion that follows.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    Build();
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    Refresh();
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &EcStatusDlg::Refresh);
    m_pTimer->start(nRefreshMs);
}

EcStatusDlg::~EcStatusDlg() = default;

void EcStatusDlg::Build()
{
    // Left column: communications, time sync and CTD, performance; right column: temperatures
    // and environment, OCB state.
    const int groupColumn[] = {0, 0, 1, 0, 1};
    // Values that get no field keep nullptr, which GetField() returns and Refresh() skips. The
    // size is also the limit for the index used to store each field below.
    for (std::vector<QLineEdit*>& fields : m_fields)
        fields.assign(EcStatusFields().size(), nullptr);
    // The fields lie on a page of their own that the window scrolls where it is smaller.
    auto* pPage = new QWidget;
    auto* pColumns = new QHBoxLayout;
    QVBoxLayout* columns[2] = {new QVBoxLayout, new QVBoxLayout};
    const auto groups = EcStatusGroups();
    // g also indexes groupColumn, which has five entries, so a further group needs an entry there
    // first.
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        auto* pBox = new QGroupBox(QString::fromLatin1(groups[g]), pPage);
        auto* pGrid = new QGridLayout(pBox);
        pGrid->setVerticalSpacing(1);
        pGrid->setContentsMargins(6, 4, 6, 4);
        pGrid->addWidget(new QLabel(QStringLiteral("Head 1"), pBox), 0, 1, Qt::AlignHCenter);
        pGrid->addWidget(new QLabel(QStringLiteral("Head 2"), pBox), 0, 2, Qt::AlignHCenter);
        // Grid row 0 holds the two headings.
        int nRow = 1;
        for (const EcStatusField& field : EcStatusFields())
        {
            // Groups are matched by their text, so a field whose group name differs in a single
            // character gets no widget.
            if (std::strcmp(field.pchGroup, groups[g]) != 0)
                continue;
            auto* pLabel = new QLabel(QString::fromLatin1(field.pchLabel), pBox);
            pGrid->addWidget(pLabel, nRow, 0);
            for (int nColumn = 0; nColumn < 2; ++nColumn)
            {
                const ControlTable<EcStatusValue>& table = EcStatusColumn(nColumn + 1);
                // The cast is unchecked: the table row of each status value must describe a
                // control that is created as a QLineEdit.
                auto* pEdit = static_cast<QLineEdit*>(CreateControl(table[field.eValue], pBox));
                pEdit->setReadOnly(true);
                pEdit->setFocusPolicy(Qt::NoFocus);
                pEdit->setFixedSize(FIELD_WIDTH, FIELD_HEIGHT);
                pGrid->addWidget(pEdit, nRow, nColumn + 1);
                m_fields[static_cast<std::size_t>(nColumn)][table.Index(field.eValue)] = pEdit;
                if (field.bHidden)
                    pEdit->hide();
            }
            // A hidden field is still created and refreshed, but it does not use up a row. If it
            // is placed in row 3, the next field goes to row 3 as well and no gap shows.
            if (field.bHidden)
                pLabel->hide();
            else
                ++nRow;
        }
        columns[groupColumn[g]]->addWidget(pBox);
    }
    for (QVBoxLayout* pColumn : columns)
    {
        // The stretch takes up the spare height, so the boxes stay at the top at their own size.
        pColumn->addStretch(1);
        pColumns->addLayout(pColumn);
    }
    auto* pCounterColumn = new QVBoxLayout;
    pCounterColumn->addWidget(BuildCounters(pPage));
    pCounterColumn->addStretch(1);
    pColumns->addLayout(pCounterColumn);
    auto* pPageLayout = new QVBoxLayout(pPage);
    pPageLayout->setContentsMargins(8, 8, 8, 8);
    pPageLayout->addLayout(pColumns);
    auto* pScroll = new QScrollArea(this);
    pScroll->setFrameShape(QFrame::NoFrame);
    pScroll->setWidgetResizable(true);
    // The scroll area takes ownership of the page, which had no parent until now. The page's
    // layout must be in place before this call.
    pScroll->setWidget(pPage);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(pScroll);
}

QRect EcStatusDlg::PlaceBeside(const QWidget& mainWindow, const QRect& panel, const QRect& keepFree,
                               const QRect& workArea)
{
    const QRect frame = mainWindow.frameGeometry();
    const QRect client = mainWindow.geometry();
    // The placement works with outer frames, while the result is a client rectangle. With margins
    // of 8 left, 31 top, 8 right and 8 bottom, a place of 1256 x 689 is asked for, and removing
    // the margins from it gives 1240 x 650 again.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const auto toRect = [](const QRect& rect) {
        return WindowRect{rect.x(), rect.y(), rect.width(), rect.height()};
    };
    const WindowRect place = DiagnosticsPlacement::Place(
        WorkArea{workArea.x(), workArea.y(), workArea.width(), workArea.height()}, toRect(frame),
        toRect(panel), toRect(keepFree), WINDOW_WIDTH + margins.left() + margins.right(),
        WINDOW_HEIGHT + margins.top() + margins.bottom());
    return QRect(place.nX, place.nY, place.nWidth, place.nHeight).marginsRemoved(margins);
}

// Returns the box without placing it; Build() puts it in a third column. Counter i goes to grid
// row i + 1, below the headings.
QWidget* EcStatusDlg::BuildCounters(QWidget* pPage)
{
    auto* pBox = new QGroupBox(QStringLiteral("Scan Line Integrity"), pPage);
    pBox->setToolTip(QStringLiteral("Scan lines of each head since the console went live: "
                                    "decoded = archived + the drops below."));
    auto* pGrid = new QGridLayout(pBox);
    pGrid->setVerticalSpacing(1);
    pGrid->setContentsMargins(6, 4, 6, 4);
    pGrid->addWidget(new QLabel(QStringLiteral("Head 1"), pBox), 0, 1, Qt::AlignHCenter);
    pGrid->addWidget(new QLabel(QStringLiteral("Head 2"), pBox), 0, 2, Qt::AlignHCenter);
    for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
    {
        const auto eCount = static_cast<IntegrityCount>(i);
        const int nRow = static_cast<int>(i) + 1;
        QString strName = QString::fromLatin1(IntegrityCountName(eCount));
        // Needs a name of at least one character.
        strName[0] = strName[0].toUpper();
        pGrid->addWidget(new QLabel(strName, pBox), nRow, 0);
        for (int nColumn = 0; nColumn < 2; ++nColumn)
        {
            auto* pEdit = new QLineEdit(pBox);
            // Counter 0 of head 2 is named "integrity_0_2".
            pEdit->setObjectName(QStringLiteral("integrity_%1_%2").arg(i).arg(nColumn + 1));
            pEdit->setReadOnly(true);
            pEdit->setFocusPolicy(Qt::NoFocus);
            pEdit->setAlignment(Qt::AlignRight);
            pEdit->setFixedSize(FIELD_WIDTH, FIELD_HEIGHT);
            pGrid->addWidget(pEdit, nRow, nColumn + 1);
            m_counterFields[i][static_cast<size_t>(nColumn)] = pEdit;
        }
    }
    return pBox;
}

void EcStatusDlg::SetCounterSource(CounterSource fnCounters)
{
    m_fnCounters = std::move(fnCounters);
    Refresh();
}

QLineEdit* EcStatusDlg::GetCounterField(IntegrityCount eCount, int nHead) const
{
    // A negative value turns into a very large index, so the single upper bound check rejects it
    // too.
    const auto nIndex = static_cast<size_t>(eCount);
    if (nIndex >= INTEGRITY_COUNT_KINDS || (nHead != 1 && nHead != 2))
        return nullptr;
    return m_counterFields[nIndex][static_cast<size_t>(nHead - 1)];
}

void EcStatusDlg::Refresh()
{
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        // One call for each head, so the counters of a head come from the same snapshot.
        const HeadIntegrityCounters counters =
            m_fnCounters ? m_fnCounters(nHead) : HeadIntegrityCounters{};
        for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
        {
            if (QLineEdit* pEdit = m_counterFields[i][static_cast<size_t>(nHead - 1)])
                pEdit->setText(QString::number(counters.nValues[i]));
        }
    }
    if (m_fnSource)
    {
        // A single call fills both blocks, so both columns show the same moment.
        m_fnSource(m_status1, m_status2);
    }
    else
    {
        m_status1 = {};
        m_status2 = {};
    }
    // Hidden fields are written as well, so GetField() gives current text for them.
    for (const EcStatusField& field : EcStatusFields())
    {
        if (QLineEdit* pEdit = GetField(field.eValue, 1))
            pEdit->setText(QString::fromStdString(FormatEcStatusField(field, 1, m_status1)));
        if (QLineEdit* pEdit = GetField(field.eValue, 2))
            pEdit->setText(QString::fromStdString(FormatEcStatusField(field, 2, m_status2)));
    }
}

int EcStatusDlg::GetRefreshInterval() const
{
    return m_pTimer->interval();
}

QLineEdit* EcStatusDlg::GetField(EcStatusValue eValue, int nHead) const
{
    if (nHead != 1 && nHead != 2)
        return nullptr;
    // Heads count from 1, the array from 0.
    const std::vector<QLineEdit*>& fields = m_fields[static_cast<std::size_t>(nHead - 1)];
    const auto nIndex = static_cast<std::size_t>(eValue);
    return nIndex < fields.size() ? fields[nIndex] : nullptr;
}

// Closing by the close box gets here twice, because QDialog::closeEvent() rejects a visible dialog
// and so calls done(). The flag is set before the signal goes out, so a slot that closes the
// window again cannot cause a second closed().
void EcStatusDlg::NoteClosing()
{
    m_pTimer->stop();
    if (!m_bClosedSent)
    {
        m_bClosedSent = true;
        emit closed();
    }
}

void EcStatusDlg::closeEvent(QCloseEvent* pEvent)
{
    NoteClosing();
    QDialog::closeEvent(pEvent);
}

void EcStatusDlg::done(int nResult)
{
    // Escape and Cancel end the dialog like its close box: the window is destroyed.
    NoteClosing();
    QDialog::done(nResult);
    // Without WA_DeleteOnClose the owner keeps the window, and a window that is still visible has
    // not ended.
    if (!testAttribute(Qt::WA_DeleteOnClose) || isVisible())
        return;
    // Deletion waits for the event loop because callers further up the stack may still use the
    // dialog. Repeated requests delete it once.
    deleteLater();
}
