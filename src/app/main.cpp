#include "app_paths.h"
#include "cli.h"
#include "role_store.h"
#include "settings_store.h"
#include "startup.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quendoral"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quendoral"));

    const CliCommand command = Cli::parse(QCoreApplication::arguments().mid(1));
    if (command.mode != CliCommand::Mode::window)
        return Cli::run(command);

    if (!command.dataDir.isEmpty())
        AppPaths::setDataDir(QDir(command.dataDir).absolutePath());
    Startup::_loadAppVersion();
    Startup::_migrateLegacyAppData();
    Startup::_restoreFromSecureBackup();
    const RoleStore roles(SettingsStore::shared());
    Cli::printOut(
        QStringLiteral("Quendoral ") + Startup::versionText() + QLatin1Char('\n') +
        QStringLiteral("Thư mục dữ liệu / data folder: ") + AppPaths::dataDir() + QLatin1Char('\n') +
        QStringLiteral("Vai trò đã lưu / stored role: ") + RoleStore::roleName(roles.getRole()) +
        QLatin1Char('\n') +
        QStringLiteral("Giao diện chưa được xây dựng trong bản này. / The screens are not built yet "
                       "in this version.\n"));
    return 0;
}
