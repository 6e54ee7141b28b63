// The console's application object: one main window, run until it closes. SIGTERM, SIGINT and
// the window system's end of session close it without confirmation (configuration saved, archive
// file closed), as an operator's logout or a shutdown of the workstation must. --help and
// --version answer, and a wrong command line is refused, before anything of the window system
// or of the network is touched. An archive file named on the command line (a file manager's
// "Open With") starts the console in Replay with that file chosen; one that cannot be replayed
// is refused there too.

#include "app/qt/CCorvaneDlg.h"
#include "archive/ArchiveFileReader.h"
#include "common/MallocArenas.h"
#include "tools/ToolCommandLine.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Why the file cannot be replayed; nullopt when it is an archive file the replay can read.
std::optional<std::string> ReplayFileProblem(const std::string& strPath)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(strPath, error);
    if (error)
        return "cannot open: " + error.message();
    if (!std::filesystem::is_regular_file(status))
        return std::string("not a file");
    ArchiveFileReader reader;
    switch (reader.Open(strPath))
    {
    case ArchiveFileReader::OpenResult::OpenFailed:
        return std::string("cannot open: ") + std::strerror(reader.GetOpenError());
    case ArchiveFileReader::OpenResult::ShortHeader:
        return std::string("not an archive file (shorter than its header)");
    case ArchiveFileReader::OpenResult::Opened:
        break;
    }
    if (reader.GetHeader().nId != ArchiveFileHeader::FILE_ID ||
        reader.GetHeader().nMagicNumber != ArchiveFileHeader::MAGIC_NUMBER)
        return std::string("not an archive file");
    if (!reader.HasValidDimensions())
        return std::string("not an archive file (its header's dimensions hold no scan lines)");
    return std::nullopt;
}

// nullopt: start the console, with strReplayFile the file to replay (composed, as "Replay
// File..." gives it) or empty. Otherwise the exit status, once the help or the version is on
// standard output or the one error line on standard error.
std::optional<int> ParseCommandLine(int argc, char** argv, std::string& strReplayFile)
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
    parser.addPositionalArgument(
        QStringLiteral("FILE.raa"),
        QStringLiteral("An archive file to replay: the console starts in Replay with it chosen."),
        QStringLiteral("[FILE.raa]"));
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
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
    {
        std::fprintf(stderr, "%s: Unexpected argument '%s'.\n", PROGRAM_NAME,
                     qPrintable(files.at(1)));
        return EXIT_USAGE;
    }
    if (!files.isEmpty())
    {
        const QFileInfo file(files.constFirst());
        if (const std::optional<std::string> strProblem =
                ReplayFileProblem(file.filePath().toStdString()))
        {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, qPrintable(file.filePath()),
                         strProblem->c_str());
            return EXIT_USAGE;
        }
        // The file as the configuration holds it: its folder, "\" and its name.
        strReplayFile = file.absolutePath().toStdString() + "\\" + file.fileName().toStdString();
    }
    return std::nullopt;
}

class CCorvaneApp : public QApplication
{
public:
    // nSignalFd: a descriptor that becomes readable when SIGTERM or SIGINT arrives, or -1.
    // strReplayFile: the file to start replaying with (composed), or empty.
    CCorvaneApp(int& argc, char** argv, int nSignalFd, std::string strReplayFile)
        : QApplication(argc, argv), m_nSignalFd(nSignalFd),
          m_strReplayFile(std::move(strReplayFile))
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
        CCorvaneDlg::Options options;
        options.strReplayFile = m_strReplayFile;
        auto pMainWindow = std::make_unique<CCorvaneDlg>(std::move(options));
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
    const std::string m_strReplayFile;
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
    std::string strReplayFile;
    if (const std::optional<int> nExit = ParseCommandLine(argc, argv, strReplayFile))
    {
        nResult = *nExit;
    }
    else
    {
        CCorvaneApp app(argc, argv, nSignalFd, strReplayFile);
        nResult = app.Run();
    }
    if (nSignalFd >= 0)
        close(nSignalFd);
    return nResult;
}
