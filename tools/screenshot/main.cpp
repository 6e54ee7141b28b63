// Saves a PNG of the whole primary screen: nerio-screenshot FILE.png
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: nerio-screenshot FILE.png\n");
        return 2;
    }
    // Qt needs the application object before it can name a screen or hold a pixmap, so it is
    // created first and lives until main returns.
    QGuiApplication app(argc, argv);
    QScreen* pScreen = QGuiApplication::primaryScreen();
    if (pScreen == nullptr)
    {
        std::fprintf(stderr, "nerio-screenshot: no screen\n");
        return 1;
    }
    // Window 0 stands for the whole screen; a failed grab gives a null pixmap.
    const QPixmap shot = pScreen->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG"))
    {
        std::fprintf(stderr, "nerio-screenshot: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
