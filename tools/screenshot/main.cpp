// Saves a PNG of the whole primary screen: nerio-screenshot FILE.png
#include "tools/ToolCommandLine.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <iostream>

namespace
{

const char* const PROGRAM = "nerio-screenshot";

} // namespace

int main(int argc, char** argv)
{
    // The command line is read before the application object exists, so that --help needs no
    // screen and no argument ever reaches Qt's own option parsing.
    std::string strFile;
    CLI::App app{"Saves a PNG picture of the whole primary screen."};
    SetUpToolCommandLine(app, PROGRAM);
    app.add_option("FILE.png", strFile, "the picture to write")->check(NotAnOption());
    if (const std::optional<int> nExit = ParseToolCommandLine(
            app, std::vector<std::string>(argv + 1, argv + argc), PROGRAM, std::cout, std::cerr))
        return *nExit;
    // Checked after the parse, so that an unknown option is what a wrong command line names.
    if (strFile.empty())
    {
        std::fprintf(stderr, "%s: FILE.png is required\n", PROGRAM);
        return EXIT_USAGE;
    }

    int nQtArguments = 1;
    QGuiApplication application(nQtArguments, argv);
    QScreen* pScreen = QGuiApplication::primaryScreen();
    if (pScreen == nullptr)
    {
        std::fprintf(stderr, "%s: no screen\n", PROGRAM);
        return 1;
    }
    const QPixmap shot = pScreen->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(strFile.c_str()), "PNG"))
    {
        std::fprintf(stderr, "%s: could not save %s\n", PROGRAM, strFile.c_str());
        return 1;
    }
    return 0;
}
