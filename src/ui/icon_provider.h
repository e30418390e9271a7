#pragma once

#include <QImage>
#include <QQuickImageProvider>

// The screens' small icons, drawn from shapes: "image://icons/<name>/<RRGGBB>", for example
// "image://icons/refresh/ffffff". Names: refresh, security, minimize, swap, power, eye, eye_off, lock,
// shield, check, error, school, timer. An unknown name draws nothing.
class IconProvider final : public QQuickImageProvider {
public:
    IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    static QImage draw(const QString& name, const QColor& color, int size);
};
