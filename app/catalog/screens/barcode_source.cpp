/*
 * Feeds camera frames to a barcode decoder and reports the texts found. openCamera() wires the
 * camera through a capture session to a video sink, onFrame() takes a frame now and then and
 * decodes it on the work pool, and the result comes back through a future watcher that emits
 * detected(). The preview has to be taken before the camera is opened, since openCamera() chooses
 * the sink at that moment.
 */
#include "catalog/screens/barcode_source.h"
#include "data/platform/threads.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QFutureWatcher>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

// Must stand before the ZXing header: it makes Result::text() return a UTF-8 std::string, which
// fromStdString() below expects.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace pos {

QStringList decodeBarcodes(const QImage& image) {
  QStringList out;
  if (image.isNull()) return out;
  // One luminance byte per pixel, as ImageFormat::Lum reads it. The view only points at these
  // pixels, so gray must outlive it. QImage pads rows to four bytes (width 101 takes 104), hence
  // the explicit row stride.
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                        int(gray.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
    if (!r.isValid()) continue;
    const QString text = QString::fromStdString(r.text());
    if (!text.isEmpty()) out << text;
  }
  return out;
}

QString firstDetectedCode(const QStringList& codes) {
  for (const QString& c : codes)
    if (!c.isEmpty()) return c;
  return {};
}

bool hasCamera() { return !QMediaDevices::videoInputs().isEmpty(); }

CameraBarcodeSource::CameraBarcodeSource(QObject* parent) : BarcodeSource(parent) {}

CameraBarcodeSource::~CameraBarcodeSource() { stop(); }

bool CameraBarcodeSource::available() const { return hasCamera(); }

QWidget* CameraBarcodeSource::takePreview() {
  if (!available()) return nullptr;
  // Created without a parent because the caller owns it. The QPointer turns null when the caller
  // deletes it, and the next call then makes a new one.
  if (!preview_) preview_ = new QVideoWidget;
  preview_->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
  return preview_;
}

void CameraBarcodeSource::openCamera(int index) {
  const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
  if (cameras.isEmpty()) return;
  // Wraps past the last camera: with two cameras, index 2 opens camera 0 again.
  cameraIndex_ = index % int(cameras.size());
  if (!session_) session_ = std::make_unique<QMediaCaptureSession>();
  camera_ = std::make_unique<QCamera>(cameras.at(cameraIndex_));
  session_->setCamera(camera_.get());
  if (preview_) {
    session_->setVideoOutput(preview_.data());
    // The same preview sink is reused when the camera is reopened; without the unique connection
    // each frame would then reach onFrame() several times.
    connect(preview_->videoSink(), &QVideoSink::videoFrameChanged, this, &CameraBarcodeSource::onFrame,
            Qt::UniqueConnection);
  } else {
    auto* sink = new QVideoSink(this);
    session_->setVideoSink(sink);
    connect(sink, &QVideoSink::videoFrameChanged, this, &CameraBarcodeSource::onFrame);
  }
  camera_->start();
}

void CameraBarcodeSource::start() {
  // A non-null camera_ means the source is running, so a second start() changes nothing.
  if (!available() || camera_) return;
  openCamera(cameraIndex_);
}

void CameraBarcodeSource::stop() {
  if (camera_) camera_->stop();
  // The session lets go of the camera before it is destroyed. The session itself stays for the
  // next openCamera().
  if (session_) session_->setCamera(nullptr);
  camera_.reset();
}

void CameraBarcodeSource::toggleTorch() {
  if (!camera_) return;
  const bool on = camera_->torchMode() == QCamera::TorchOn;
  if (camera_->isTorchModeSupported(on ? QCamera::TorchOff : QCamera::TorchOn))
    camera_->setTorchMode(on ? QCamera::TorchOff : QCamera::TorchOn);
}

void CameraBarcodeSource::switchCamera() {
  if (!camera_) return;
  const int next = cameraIndex_ + 1;
  stop();
  openCamera(next);
}

void CameraBarcodeSource::onFrame(const QVideoFrame& frame) {
  // One frame at a time, a few per second: decoding is far slower than the camera.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // The 150 ms count from one decode's start to the next: at 30 frames per second the frames after
  // 33, 66, 99 and 132 ms are dropped and the one after 165 ms is taken. A slower decode holds
  // back further frames through decoding_.
  if (decoding_ || now - lastDecodeMs_ < 150 || !frame.isValid()) return;
  const QImage image = frame.toImage();
  if (image.isNull()) return;
  decoding_ = true;
  lastDecodeMs_ = now;
  auto* watcher = new QFutureWatcher<QStringList>(this);
  // Runs on this object's thread, so decoding_ needs no lock. It is connected before setFuture()
  // so that a quick job's finish is not missed.
  connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher] {
    decoding_ = false;
    const QStringList codes = watcher->result();
    watcher->deleteLater();
    if (!codes.isEmpty()) emit detected(codes);
  });
  // The job holds its own QImage and touches no member, so it does not depend on this object
  // staying alive.
  watcher->setFuture(runOnWorkPool([image] { return decodeBarcodes(image); }));
}

}  // namespace pos
