#include "gui/panel/FaceCache.h"

#include "gui/panel/FaceIcons.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>

namespace varnel {
namespace {

// A child of the application object, so the faces go before the application does.
class FaceCache : public QObject {
public:
    using QObject::QObject;
    QHash<QString, QIcon> faces;
};

FaceCache* Cache()
{
    static QPointer<FaceCache> cache;
    if (!cache && QCoreApplication::instance())
        cache = new FaceCache(QCoreApplication::instance());
    return cache;
}

} // namespace

QIcon SharedTextFace(const QString& face)
{
    FaceCache* cache = Cache();
    if (!cache)
        return TextFaceIcon(face);
    auto it = cache->faces.constFind(face);
    if (it == cache->faces.cend())
        it = cache->faces.insert(face, TextFaceIcon(face));
    return *it;
}

} // namespace varnel
