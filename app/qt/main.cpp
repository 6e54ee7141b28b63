// The console's application object: one main window, run until it closes. SIGTERM, SIGINT and
// the window system's end of session close it without confirmation (configuration saved, archive
// file closed), as an operator's logout or a shutdown of the workstation must. --help and
// --version answer, and a wrong command line is refused, before anything of the window system
// or of the network is touched.

#include "app/qt/CCorvaneDlg.h"
#include "common/MallocArenas.h"
#include "tools/ToolCommandLine.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* PROGRAM_NAME = "nerio-gui";

// Qt's own options, which QApplication takes from the same command line (a session manager
// restarts the console with -session); they are accepted here and left to it.
struct QtOption
{
    const char* pchName;
    bool bValue;
};
constexpr QtOption QT_OPTIONS[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"display", true},         {"geometry", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"style", true},
    {"stylesheet", true},      {"session", true},
    {"reverse", false},        {"widgetcount", false},
};

// nullopt: start the console. Otherwise the exit status, once the help or the version is on
// standard output or the one error line on standard error.
std::optional<int> ParseCommandLine(int argc, char** argv)
{
    // The parser reads the arguments through an application object; a core one needs no window
    // system, and it is gone before the console's is made. The usage line names the program as
    // an operator types it, however it was started.
    std::string strProgram = PROGRAM_NAME;
    std::vector<char*> arguments = {strProgram.data()};
    if (argc > 1)
        arguments.insert(arguments.end(), argv + 1, argv + argc);
    int nArgc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QCoreApplication app(nArgc, arguments.data());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Operator console of the underwater laser scanner: connects to one or two "
                       "sensor heads, shows, archives and replays their scans.\n"
                       "Qt's window-system options (-platform, -display, -style, -session ...) "
                       "are passed on to Qt."));
    // Qt's options have one dash ("-platform"); so may the console's ("-help").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version(QStringList{"v", "version"},
                                     QStringLiteral("Print the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& option : QT_OPTIONS)
    {
        QCommandLineOption qtOption(QString::fromLatin1(option.pchName));
        if (option.bValue)
            qtOption.setValueName(QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }

    if (!parser.parse(QCoreApplication::arguments()))
    {
        std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, qPrintable(parser.errorText()));
        return EXIT_USAGE;
    }
    if (parser.isSet(help))
    {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version))
    {
        std::printf("%s\n", ToolVersionText(PROGRAM_NAME).c_str());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
    {
        std::fprintf(stderr, "%s: Unexpected argument '%s'.\n", PROGRAM_NAME,
                     qPrintable(parser.positionalArguments().constFirst()));
        return EXIT_USAGE;
    }
    return std::nullopt;
}

class CCorvaneApp : public QApplication
{
public:
    // nSignalFd: a descriptor that becomes readable when SIGTERM or SIGINT arrives, or -1.
    CCorvaneApp(int& argc, char** argv, int nSignalFd)
        : QApplication(argc, argv), m_nSignalFd(nSignalFd)
    {
        setApplicationName("Nerio GUI");
        setOrganizationName("Ostavik");
        // The launcher's name and icon, so that a desktop shows the icon on every window and
        // groups the windows under the launcher. The icon comes from the icon theme where the
        // package put it, else from the pictures built into the program.
        setDesktopFileName(QStringLiteral("com.ostavik.nerio"));
        QIcon icon = QIcon::fromTheme(QStringLiteral("nerio-gui"));
        if (icon.isNull())
        {
            icon.addFile(QStringLiteral(":/icons/nerio-gui-48.png"));
            icon.addFile(QStringLiteral(":/icons/nerio-gui-256.png"));
        }
        setWindowIcon(icon);
        setQuitOnLastWindowClosed(true);
    }

    int Run()
    {
        // About 49 MB with both displays' images: always on the heap.
        auto pMainWindow = std::make_unique<CCorvaneDlg>();
        CCorvaneDlg* pDlg = pMainWindow.get();

        // Watched before the start-up: a signal that comes while a start-up message box or the
        // first start's dialog waits is taken by that dialog's loop, and the close ends the
        // dialog. One that comes while no loop runs waits in the descriptor for the next.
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

        pDlg->InitDialog();
        // Closed during the start-up: there is no window to wait for.
        const int nResult = pDlg->IsClosed() ? 0 : exec();
        pNotifier.reset();
        // Every worker thread is joined before the windows go.
        pMainWindow.reset();
        return nResult;
    }

private:
    const int m_nSignalFd;
};

} // namespace

int main(int argc, char** argv)
{
    LimitMallocArenas();
    // A head that goes away mid-send must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // SIGTERM and SIGINT are taken through a descriptor by the event loop. They are blocked
    // before any thread exists, so that every thread inherits the mask, and before anything
    // else, so that none is lost or acted on by default while the console starts.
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
    if (const std::optional<int> nExit = ParseCommandLine(argc, argv))
    {
        nResult = *nExit;
    }
    else
    {
        CCorvaneApp app(argc, argv, nSignalFd);
        nResult = app.Run();
    }
    if (nSignalFd >= 0)
        close(nSignalFd);
    return nResult;
}
