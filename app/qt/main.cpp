// The console's application object: one main window, run until it closes. SIGTERM, SIGINT and
// the window system's end of session close it without confirmation (configuration saved, archive
// file closed), as an operator's logout or a shutdown of the workstation must.

#include "app/qt/CCorvaneDlg.h"
#include "common/MallocArenas.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <sys/signalfd.h>
#include <unistd.h>

class CCorvaneApp : public QApplication
{
public:
    // nSignalFd: a descriptor that becomes readable when SIGTERM or SIGINT arrives, or -1.
    CCorvaneApp(int& argc, char** argv, int nSignalFd)
        : QApplication(argc, argv), m_nSignalFd(nSignalFd)
    {
        setApplicationName("Nerio GUI");
        setOrganizationName("Ostavik");
        setQuitOnLastWindowClosed(true);
    }

    int Run()
    {
        // About 49 MB with both displays' images: always on the heap.
        auto pMainWindow = std::make_unique<CCorvaneDlg>();
        CCorvaneDlg* pDlg = pMainWindow.get();

        pDlg->InitDialog();
        // A signal that came during start-up waits in the descriptor and is taken once the event
        // loop runs, so the close never meets a half-initialised window.
        std::unique_ptr<QSocketNotifier> pNotifier;
        if (m_nSignalFd >= 0)
        {
            pNotifier = std::make_unique<QSocketNotifier>(m_nSignalFd, QSocketNotifier::Read);
            connect(pNotifier.get(), &QSocketNotifier::activated, this,
                    [this, pDlg]
                    {
                        signalfd_siginfo info;
                        while (read(m_nSignalFd, &info, sizeof info) == sizeof info)
                        {
                        }
                        pDlg->Close(false);
                    });
        }
        connect(this, &QGuiApplication::commitDataRequest, this,
                [pDlg](QSessionManager&) { pDlg->Close(false); });

        const int nResult = exec();
        pNotifier.reset();
        // Every worker thread is joined before the windows go.
        pMainWindow.reset();
        return nResult;
    }

private:
    const int m_nSignalFd;
};

int main(int argc, char** argv)
{
    LimitMallocArenas();
    // A head that goes away mid-send must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // SIGTERM and SIGINT are taken through a descriptor by the event loop. They are blocked
    // before any thread exists, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    int nSignalFd = -1;
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) == 0)
    {
        nSignalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (nSignalFd < 0)
            pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr); // the default action, then
    }

    int nResult = 0;
    {
        CCorvaneApp app(argc, argv, nSignalFd);
        nResult = app.Run();
    }
    if (nSignalFd >= 0)
        close(nSignalFd);
    return nResult;
}
