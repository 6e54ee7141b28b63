// The console's application object: one main window, run until it closes. SIGTERM, SIGINT and
// the window system's end of session close it without confirmation (configuration saved, archive
// file closed), as an operator's logout or a shutdown of the workstation must.

#include "app/qt/CCorvaneDlg.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char ch = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &ch, 1);
}

void InstallSignalHandlers()
{
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A head that goes away mid-send must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

class CCorvaneApp : public QApplication
{
public:
    CCorvaneApp(int& argc, char** argv) : QApplication(argc, argv)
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

        QSocketNotifier* pNotifier = nullptr;
        if (g_signalPipe[0] >= 0)
        {
            pNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
            connect(pNotifier, &QSocketNotifier::activated, this,
                    [pDlg]
                    {
                        char buffer[16];
                        while (read(g_signalPipe[0], buffer, sizeof buffer) > 0)
                        {
                        }
                        pDlg->CloseWithoutConfirmation();
                    });
        }
        connect(this, &QGuiApplication::commitDataRequest, this,
                [pDlg](QSessionManager&) { pDlg->CloseWithoutConfirmation(); });

        pDlg->InitDialog();
        const int nResult = exec();
        delete pNotifier;
        // Every worker thread is joined before the windows go.
        pMainWindow.reset();
        return nResult;
    }
};

int main(int argc, char** argv)
{
    InstallSignalHandlers();
    CCorvaneApp app(argc, argv);
    return app.Run();
}
