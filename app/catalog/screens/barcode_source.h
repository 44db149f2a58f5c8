#pragma once
// Where camera codes come from. A source reports the texts it recognised in
// one frame through detected(); the scan page neither knows nor cares whether
// they come from a camera or a test. The camera source reads frames with Qt
// Multimedia and decodes them with zxing-cpp off the UI thread, one frame at
// a time. UI thread only (signals arrive on it).

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoWidget;
class QWidget;

namespace pos {

class BarcodeSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // False when the device has no camera: the page says so and scans nothing.
  virtual bool available() const = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void toggleTorch() {}
  virtual void switchCamera() {}
  // The live view to show, or null (owned by the caller once taken).
  virtual QWidget* takePreview() { return nullptr; }

 signals:
  // The texts of the codes found in one frame, in the order found.
  void detected(const QStringList& codes);
};

using BarcodeSourceFactory = std::function<std::unique_ptr<BarcodeSource>()>;

// Every code zxing-cpp finds in the picture (any format).
QStringList decodeBarcodes(const QImage& image);
// Whether the system lists a camera.
bool hasCamera();
// The first non-empty text of one frame's codes; empty when there is none.
QString firstDetectedCode(const QStringList& codes);

class CameraBarcodeSource : public BarcodeSource {
  Q_OBJECT
 public:
  explicit CameraBarcodeSource(QObject* parent = nullptr);
  ~CameraBarcodeSource() override;

  bool available() const override;
  void start() override;
  void stop() override;
  void toggleTorch() override;
  void switchCamera() override;
  QWidget* takePreview() override;

 private:
  void openCamera(int index);
  void onFrame(const QVideoFrame& frame);

  std::unique_ptr<QMediaCaptureSession> session_;
  std::unique_ptr<QCamera> camera_;
  QPointer<QVideoWidget> preview_;
  int cameraIndex_ = 0;
  bool decoding_ = false;
  qint64 lastDecodeMs_ = 0;
};

}  // namespace pos
