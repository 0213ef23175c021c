#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tallowpin"));
    QApplication::setApplicationName(QStringLiteral("Tallowpin"));
    return 0;
}
