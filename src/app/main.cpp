#include "app_paths.h"
#include "config.h"
#include "role_store.h"
#include "settings_store.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quendoral"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quendoral"));

    QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!AppPaths::applyDataDirOption(args)) {
        err << "--data-dir cần một thư mục / --data-dir needs a folder\n";
        return 2;
    }
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << "Quendoral " << Config::version() << "\n\n"
            << "Usage: quendoral [--data-dir DIR]\n"
            << "  --data-dir DIR   use DIR as the data folder (also QUENDORAL_DATA_DIR)\n";
        return 0;
    }

    const RoleStore roles(SettingsStore::shared());
    out << "Quendoral v" << Config::version() << " (build " << Config::buildNumber() << ")\n"
        << "Thư mục dữ liệu / data folder: " << AppPaths::dataDir() << "\n"
        << "Vai trò đã lưu / stored role: " << RoleStore::roleName(roles.getRole()) << "\n"
        << "Giao diện chưa được xây dựng trong bản này. / The screens are not built yet in this version.\n";
    return 0;
}
