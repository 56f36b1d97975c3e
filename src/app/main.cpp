#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Selvane"));
    QApplication::setOrganizationDomain(QStringLiteral("mirovant.com"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Selvane"));
    window.resize(1180, 760);
    window.show();
    return app.exec();
}
