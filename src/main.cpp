/*
 * Starts the Qt application, sets its name and version, and shows an empty main window until the
 * event loop ends.
 */
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KorPlcStudio"));
    QApplication::setApplicationVersion(QStringLiteral(KOR_VERSION_TEXT));

    QMainWindow window;
    window.setObjectName(QStringLiteral("FormKorPlcMain"));
    window.setWindowTitle(QStringLiteral("Korvel-PLC Studio"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
