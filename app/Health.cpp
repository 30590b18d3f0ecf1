#include "Health.h"

QString healthWords(Health health) {
    switch (health) {
    case Health::Running: return QStringLiteral("Cogwright is running");
    case Health::NeedsConnection: return QStringLiteral("Connect an AI app to start");
    case Health::CannotReachService: return QStringLiteral("Cogwright can\u2019t reach its parts service");
    case Health::Starting: break;
    }
    return QStringLiteral("Cogwright is starting\u2026");
}

QString runningWords(const QStringList& apps) {
    if (apps.isEmpty())
        return healthWords(Health::Running);
    QString list = apps.last();
    if (apps.size() > 1)
        list = QStringList(apps.begin(), apps.end() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + list;
    return healthWords(Health::Running) + QStringLiteral(" for ") + list;
}

QColor healthColour(Health health) {
    switch (health) {
    case Health::Running: return QColor(52, 199, 89);
    case Health::NeedsConnection: return QColor(255, 149, 0);
    case Health::CannotReachService: return QColor(255, 59, 48);
    case Health::Starting: break;
    }
    return QColor(142, 142, 147);
}
