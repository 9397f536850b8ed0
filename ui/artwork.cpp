#include "artwork.h"

#include <QCoreApplication>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QPromise>
#include <QSvgRenderer>
#include <QtMath>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace artwork {

namespace {

using Key = std::pair<QString, QSize>;

// Runs on a worker thread: everything it touches is its own.
QImage render(const QString &resource, QSizeF size, QSize pixels, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    // Drawn at the size and through the same scaling a widget's painter would use, so that
    // the copy matches what the vector picture would have drawn there, text included.
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(), size));
    return image;
}

// Prepared pictures by name and size in device pixels. Only the GUI thread asks for and
// reads them; the workers only fill the futures.
QHash<Key, QFuture<QImage>> &prepared()
{
    static QHash<Key, QFuture<QImage>> pictures;
    return pictures;
}

// At a fractional ratio a picture ends inside a device pixel; its copy takes that pixel whole.
QSize devicePixels(const QSizeF &size, qreal devicePixelRatio)
{
    return {qCeil(size.width() * devicePixelRatio), qCeil(size.height() * devicePixelRatio)};
}

} // namespace

namespace {

// The one worker thread, started with the first picture. A thread pool would lose a job whose
// thread cannot be started (the system's limit of processes reached, or of memory), and the
// window would wait for that picture for ever; this thread says whether it runs.
class Worker
{
public:
    Worker()
    {
        try {
            m_thread = std::thread([this] { work(); });
        } catch (const std::system_error &) {
        }
        // A picture still being drawn when the program ends would draw with parts of Qt that
        // the exit has already torn down, and bring the program down on its way out (a close
        // right after the start). The application object waits for the pictures first thing
        // when it goes, while all of Qt is still there.
        qAddPostRoutine([] { worker().finish(); });
    }
    ~Worker() { finish(); }

    static Worker &worker()
    {
        static Worker one;
        return one;
    }

    // False where there is no thread, or no longer one.
    bool post(std::function<void()> job)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_thread.joinable() || m_finishing)
            return false;
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
        return true;
    }

    // Does every job posted, then ends the thread.
    void finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_finishing = true;
            m_wake.notify_one();
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_finishing || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_finishing = false;
    std::thread m_thread;
};

} // namespace

QFuture<QImage> onWorker(std::function<QImage()> make)
{
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    auto job = [promise, make = std::move(make)] {
        promise->addResult(make());
        promise->finish();
    };
    if (!Worker::worker().post(job))
        job();
    return future;
}

void prepare(const QString &resource, const QSize &size, qreal devicePixelRatio)
{
    const QSize pixels = devicePixels(size, devicePixelRatio);
    if (resource.isEmpty() || pixels.isEmpty())
        return;
    auto &pictures = prepared();
    const Key key{resource, pixels};
    if (!pictures.contains(key))
        pictures.insert(key, onWorker([resource, size, pixels, devicePixelRatio] {
                            return render(resource, QSizeF(size), pixels, devicePixelRatio);
                        }));
}

void paint(QPainter &painter, const QString &resource, const QRectF &target)
{
    if (target.isEmpty())
        return;
    // A painter that scales (a print, a zoomed grab) would blur a copied picture; only the
    // vector picture keeps its edges there.
    if (!painter.transform().isScaling() && painter.device()) {
        const auto &pictures = prepared();
        const auto it = pictures.constFind(
            Key{resource, devicePixels(target.size(), painter.device()->devicePixelRatio())});
        if (it != pictures.cend()) {
            // Waits for a picture still being rendered.
            // Copied pixel for pixel: at a fractional ratio the target covers part of its
            // last device pixel, and stretching the copy by that part would shift a row.
            const QImage image = it->result();
            if (!image.isNull())
                painter.drawImage(target.topLeft(), image);
            return;
        }
    }
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(resource);
    if (it == renderers.end())
        it = renderers.insert(resource, std::make_shared<QSvgRenderer>(resource));
    if ((*it)->isValid())
        (*it)->render(&painter, target);
}

} // namespace artwork
