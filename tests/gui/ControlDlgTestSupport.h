/*
 * Lets a control panel run under test without the application around it. The fake main window
 * turns the panel's commands into texts in a call list and answers its questions from atomics that
 * the test sets directly; one mutex guards the call and request lists, so recording and reading
 * may happen on different threads. Display locks are passed on to real display windows where the
 * test has supplied them. The wait helper and the dialog answerer both depend on Qt events being
 * processed, and the answerer must exist before the dialog opens, because a modal exec() does not
 * return until the dialog is closed.
 */
#pragma once
// Stand-ins for the control panel's tests: a main window that records what the panel asks of
// it, a log that keeps every message, a tone output that only counts, and helpers to wait for
// posted work and to answer modal dialogs.

#include "app/ArchiveSwitch.h"
#include "app/ReplayDrive.h"
#include "app/ScanRequests.h"
#include "app/qt/MainWindowServices.h"
#include "dialogs/ToneOutput.h"
#include "display/qt/DisplayDlg.h"
#include "tests/support/ModeNames.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/WaitUntil.h"
#include "transport/MessageLog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A head's text as the status window shows it.
using RecordingLog = support::PrefixedRecordingLog;

// Records every call as a short text ("SetOperationMode(Started)") and keeps the scan requests.
class FakeMainWindow : public MainWindowServices,
                       public ArchiveSwitch,
                       public ReplayDrive,
                       public ScanRequests
{
public:
    using Request = std::array<uint8_t, 36>;

    void GoLive() override { Record("GoLive()"); }
    OperationMode SetOperationMode(OperationMode mode) override
    {
        Record("SetOperationMode(" + support::ToName(mode) + ")");
        return mode;
    }
    bool IsSystemOK() const override { return m_bSystemOK.load(); }
    void SetArchive(bool bEnable, bool /*bFoldersChosen*/) override
    {
        Record(std::string("SetArchive(") + (bEnable ? "1" : "0") + ")");
        // A refused switch-on is still recorded: with m_bArchiveAllowed false, SetArchive(true)
        // adds "SetArchive(1)" while IsArchiveEnabled() stays false.
        m_bArchiveEnabled.store(bEnable && m_bArchiveAllowed.load());
    }
    // Without a hold of its own: a reconnect's switch-on is an operator's.
    void RestoreArchive(bool bFoldersChosen) override { SetArchive(true, bFoldersChosen); }
    bool IsArchiveEnabled() const override { return m_bArchiveEnabled.load(); }
    void SuspendArchive(bool bSuspend) override
    {
        Record(std::string("SuspendArchive(") + (bSuspend ? "1" : "0") + ")");
        // Suspension is kept apart from enabling, so IsArchiveEnabled() does not change here.
        m_bArchiveSuspended.store(bSuspend);
    }
    bool IsArchiveSuspended() const override { return m_bArchiveSuspended.load(); }
    bool IsStopPending() override { return m_bStopPending.load(); }
    // Only head 1 can report a pending stop: with m_bStopPending set, head 1 gives true and head 2
    // gives false.
    bool IsHeadStopPending(int nHead) override { return m_bStopPending.load() && nHead == 1; }
    void SendGuiConfig(const uint8_t* pConfig1, const uint8_t* pConfig2) override
    {
        Record("SendGuiConfig");
        Request request1{};
        Request request2{};
        // Both pointers must give 36 readable bytes; the bytes are copied, so the caller may reuse
        // its buffers afterwards.
        std::copy(pConfig1, pConfig1 + 36, request1.begin());
        std::copy(pConfig2, pConfig2 + 36, request2.begin());
        // Taken only after Record() has returned, since Record() locks the same non-recursive
        // mutex. The call text therefore appears slightly before its request, so a test on another
        // thread should wait for Requests() when it needs the bytes.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back({request1, request2});
    }
    void ResetReplayedBytes() override { Record("ResetReplayedBytes()"); }
    OperationMode SetReplayMode(OperationMode mode, const std::string& /*strReplayFile*/) override
    {
        // The recorded text starts with "ReplayMode(", not with the method's name; Count() has to
        // be given it in that form.
        Record("ReplayMode(" + support::ToName(mode) + ")");
        return mode;
    }
    bool IsReplayIdle() const override { return m_bReplayIdle.load(); }
    void SeekReplay(int nPercent) override
    {
        Record("SeekReplay(" + std::to_string(nPercent) + ")");
    }
    uint64_t GetReplayedBytes() const override { return m_nReplayedBytes.load(); }
    uint64_t GetReplaySerial() const override { return m_nReplaySerial.load(); }
    void SetReplaySpeed(ReplaySpeed eSpeed) override
    {
        Record("SetReplaySpeed(" + std::to_string(static_cast<int>(eSpeed)) + ")");
    }
    bool StepReplay() override
    {
        Record("StepReplay()");
        return true;
    }
    double GetWaterRefractiveIndex() override { return 1.34; }
    void LockDisplays() override;
    void UnlockDisplays() override;
    DisplayDlg* GetDisplay(int nHead) override
    {
        return nHead == 1 ? m_pDisplay1 : nHead == 2 ? m_pDisplay2 : nullptr;
    }
    void OpenEcStatusDialog() override { Record("OpenEcStatusDialog()"); }
    void SetDebugMessages(bool bEnable) override
    {
        Record(std::string("SetDebugMessages(") + (bEnable ? "1" : "0") + ")");
    }
    void UpdateGraphTitles() override { Record("UpdateGraphTitles()"); }
    void ApplyWindowSize() override { Record("ApplyWindowSize()"); }
    void ShrinkWindow() override { Record("ShrinkWindow()"); }
    void GrowWindow() override { Record("GrowWindow()"); }
    void MinimiseWindowSize() override { Record("MinimiseWindowSize()"); }
    void MaximiseWindowSize() override { Record("MaximiseWindowSize()"); }
    void RestoreWindowSize() override { Record("RestoreWindowSize()"); }
    void CloseWithConfirmation() override { Record("CloseWithConfirmation()"); }

    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // recording.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Matches the whole text, arguments included: after SetArchive(true), Count("SetArchive(1)")
    // is 1 and Count("SetArchive") is 0.
    int Count(const std::string& strCall) const
    {
        int n = 0;
        for (const std::string& str : Calls())
        {
            n += str == strCall ? 1 : 0;
        }
        return n;
    }
    std::vector<std::pair<Request, Request>> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Forgets calls and requests only; the state flags and display pointers keep their values.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        m_requests.clear();
    }

    std::atomic<bool> m_bSystemOK{true};
    std::atomic<bool> m_bArchiveSuspended{false};
    std::atomic<bool> m_bStopPending{false};
    std::atomic<bool> m_bArchiveAllowed{true}; // folders set: SetArchive(true) succeeds
    std::atomic<bool> m_bArchiveEnabled{false};
    std::atomic<bool> m_bReplayIdle{true};
    std::atomic<uint64_t> m_nReplayedBytes{0};
    std::atomic<uint64_t> m_nReplaySerial{0};
    // Not owned, and plain pointers unlike the atomics above: set them before another thread can
    // use them, and keep them unchanged between LockDisplays() and UnlockDisplays() so that the
    // same displays are released. Null means the head has no display and is skipped.
    DisplayDlg* m_pDisplay1 = nullptr;
    DisplayDlg* m_pDisplay2 = nullptr;

private:
    void Record(std::string strCall)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(strCall));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<std::pair<Request, Request>> m_requests;
};

// As the main window does: both display locks through the displays' hold counts, head 1 first.
inline void FakeMainWindow::LockDisplays()
{
    Record("LockDisplays()");
    for (DisplayDlg* pDisplay : {m_pDisplay1, m_pDisplay2})
    {
        if (pDisplay != nullptr)
        {
            pDisplay->LockDisplay();
        }
    }
}

inline void FakeMainWindow::UnlockDisplays()
{
    Record("UnlockDisplays()");
    for (DisplayDlg* pDisplay : {m_pDisplay1, m_pDisplay2})
    {
        if (pDisplay != nullptr)
        {
            pDisplay->UnlockDisplay();
        }
    }
}

// Holds one display's lock for one scope, as the main window's LockDisplays holds each display.
class DisplayHold
{
public:
    explicit DisplayHold(DisplayDlg& display) : m_display(display) { m_display.LockDisplay(); }
    ~DisplayHold() { m_display.UnlockDisplay(); }
    // A copy would release the same hold a second time in its destructor.
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;

private:
    DisplayDlg& m_display;
};

// Counts tones and lets each last a short, fixed time.
class CountingToneOutput : public ToneOutput
{
public:
    explicit CountingToneOutput(int nSleepMs = 0) : m_nSleepMs(nSleepMs) {}

    // The requested duration is only recorded: with nSleepMs 20, PlayTone(800, 500) takes about 20
    // ms. The stop token is ignored, so a tone under way is not cut short.
    void PlayTone(int nFrequencyHz, int nDurationMs, std::stop_token) override
    {
        {
            // The lock ends before the sleep, so Tones() can be read while a tone is still
            // lasting.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tones.emplace_back(nFrequencyHz, nDurationMs);
        }
        // Raised after the tone is stored, so a test that sees n here finds at least n entries in
        // Tones().
        m_nStarted.fetch_add(1);
        if (m_nSleepMs > 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nSleepMs));
        }
    }
    std::vector<std::pair<int, int>> Tones() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tones;
    }

    std::atomic<int> m_nStarted{0};

private:
    int m_nSleepMs;
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_tones;
};

// Processes events until the condition holds or the time-out passes; returns the condition.
inline bool WaitUntil(const std::function<bool()>& fnCondition, int nTimeoutMs = 5000)
{
    // Each call of the lambda handles the calling thread's events for at most about 10 ms, which
    // is how work posted to that thread gets to run during the wait.
    return support::WaitUntil(fnCondition, std::chrono::milliseconds(nTimeoutMs),
                              [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

// Answers the next modal dialog that opens, once: records its title and closes it with
// fnAnswer (default: reject). After nTimeoutMs every dialog still open is rejected, so that a
// test never hangs.
class ModalAnswer : public QObject
{
public:
    // A given fnAnswer must close the dialog itself; reject() is called only when there is none.
    explicit ModalAnswer(std::function<void(QDialog&)> fnAnswer = nullptr, int nTimeoutMs = 10000)
        : m_fnAnswer(std::move(fnAnswer)), m_nTimeoutMs(nTimeoutMs)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        // The time-out counts from construction, not from the opening of a dialog.
        m_elapsed.start();
        m_timer.start();
    }

    bool WasAnswered() const { return m_bAnswered; }
    QString Title() const { return m_strTitle; }
    int Count() const { return m_nCount; }

private:
    void Poll()
    {
        auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!m_bAnswered && pDialog != nullptr && pDialog->isVisible())
        {
            // Set before the answer runs: if fnAnswer processes events, the timer can enter Poll()
            // again, and the same dialog would otherwise be answered twice.
            m_bAnswered = true;
            ++m_nCount;
            // Read before the answer, which may close or even delete the dialog.
            m_strTitle = pDialog->windowTitle();
            if (m_fnAnswer)
            {
                m_fnAnswer(*pDialog);
            }
            else
            {
                pDialog->reject();
            }
            return;
        }
        // Reached only when there is nothing to answer in this poll. Once a dialog has been
        // answered, a later one stays open until this limit, then is rejected without changing the
        // title or count.
        if (m_elapsed.elapsed() > m_nTimeoutMs)
        {
            for (QWidget* pWidget : QApplication::topLevelWidgets())
            {
                if (auto* pOpen = qobject_cast<QDialog*>(pWidget); pOpen && pOpen->isVisible())
                {
                    pOpen->reject();
                }
            }
            m_timer.stop();
        }
    }

    std::function<void(QDialog&)> m_fnAnswer;
    int m_nTimeoutMs;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    bool m_bAnswered = false;
    // Stays 0 or 1, because m_bAnswered lets a single dialog through.
    int m_nCount = 0;
    QString m_strTitle;
};
