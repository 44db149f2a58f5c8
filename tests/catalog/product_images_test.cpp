// Product pictures: sizes, orientation, transparency, write-once files and
// received images checked against their hash.

#include <gtest/gtest.h>
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include "catalog/product_images.h"

namespace pos::test {
namespace {

// These tests run generated pictures through the processing and storing functions and look at the
// results by decoding bytes or listing a folder. Size, orientation and transparency checks work in
// memory. Fixture tests give a store its own temporary folder and compare the file names left
// there. A picture saved locally is filed under a hash, while a received one must arrive with the
// hash of its bytes. The last test leaves the store without a folder.
QByteArray encode(const QImage& image, const char* format,
                  QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setTransformation(transform);
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return out;
}

// A JPEG whose EXIF block says "rotate 90 degrees clockwise to view" (orientation 6).
QByteArray withExifOrientation6(const QByteArray& jpeg) {
  // The literal is cut before "Exif" because a hex escape takes every hex digit after it, so the E
  // would join \x22.
  static const char app1[] =
      "\xFF\xE1\x00\x22"
      "Exif\0\0"
      "MM\0\x2A\0\0\0\x08"
      "\0\x01"
      "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
      "\0\0\0\0";
  // The block goes right behind the two-byte JPEG start marker. Its length is passed explicitly
  // because the zeros inside would end a plain C string early; the minus one drops the literal's
  // own terminator.
  return jpeg.left(2) + QByteArray(app1, sizeof(app1) - 1) + jpeg.mid(2);
}

// Undecodable bytes give a null image of size 0x0, so a size comparison fails instead of crashing.
QImage decoded(const QByteArray& bytes) { return QImage::fromData(bytes); }

QImage photo(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(30, 120, 200));
  return img;
}

class ProductImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    store.setFolder(dir.path());
  }
  // Sorted by name, so "<hash>.jpg" comes before "<hash>_t.jpg" and lists can be compared
  // directly.
  QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
  QTemporaryDir dir;
  ImageStore store{[] { return std::optional<QString>(); }};
};

TEST(ProductImageSizes, ShrinkToTheLongestSide) {
  // Only shrinking is expected: 1000x333 becomes 800x266 (266.4) and 240x80 (79.92), so the short
  // side is rounded, not cut off. 500x200 already fits 800 and keeps its size, but its thumbnail
  // is 240x96.
  const struct {
    QSize in;
    QSize full;
    QSize thumb;
  } cases[] = {{{4000, 3000}, {800, 600}, {240, 180}},
               {{1000, 333}, {800, 266}, {240, 80}},
               {{500, 200}, {500, 200}, {240, 96}},
               {{3000, 4000}, {600, 800}, {180, 240}},
               {{100, 100}, {100, 100}, {100, 100}}};
  for (const auto& c : cases) {
    EXPECT_EQ(shrunkSize(c.in, kFullImageSide), c.full) << c.in.width() << "x" << c.in.height();
    EXPECT_EQ(shrunkSize(c.in, kThumbnailSide), c.thumb) << c.in.width() << "x" << c.in.height();
  }
  const auto processed = processProductImage(encode(photo(4000, 3000), "jpeg"));
  ASSERT_TRUE(processed);
  EXPECT_EQ(decoded(processed->full).size(), QSize(800, 600));
  EXPECT_EQ(decoded(processed->thumbnail).size(), QSize(240, 180));
}

TEST(ProductImageSizes, OrientationAndTransparencyAreBakedIn) {
  // Stored sideways with an orientation tag: the result must stand upright.
  const QByteArray sideways = withExifOrientation6(encode(photo(400, 100), "jpeg"));
  QBuffer raw;
  raw.setData(sideways);
  QImageReader plain(&raw);
  plain.setAutoTransform(false);
  ASSERT_EQ(plain.read().size(), QSize(400, 100));  // the pixels themselves lie sideways
  const auto rotated = processProductImage(sideways);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(decoded(rotated->full).size(), QSize(100, 400));

  QImage clear(64, 64, QImage::Format_ARGB32);
  // Transparent pixels here have zero colour too, so merely dropping the alpha would give black; a
  // near-white corner shows that white was put behind them.
  clear.fill(Qt::transparent);
  const auto flat = processProductImage(encode(clear, "png"));
  ASSERT_TRUE(flat);
  const QColor corner = decoded(flat->full).pixelColor(5, 5);
  // 250 rather than 255 leaves room for small losses in encoding.
  EXPECT_GE(corner.red(), 250);
  EXPECT_GE(corner.green(), 250);
  EXPECT_GE(corner.blue(), 250);

  EXPECT_FALSE(processProductImage(QByteArray("just some text, not a picture")));
}

TEST_F(ProductImagesTest, TheSamePictureTwiceGivesOnePairOfFiles) {
  const QByteArray bytes = encode(photo(1200, 900), "png");
  const auto first = saveProductImage(store, bytes);
  const auto second = saveProductImage(store, bytes);
  ASSERT_TRUE(first.isSuccess() && second.isSuccess());
  EXPECT_EQ(first.data(), second.data());
  ASSERT_TRUE(first.data().startsWith(QStringLiteral("img:")));
  const QString hash = first.data().mid(4);
  EXPECT_TRUE(isImageHash(hash));
  EXPECT_EQ(files(), (QStringList{hash + QStringLiteral(".jpg"), hash + QStringLiteral("_t.jpg")}));
  EXPECT_EQ(store.existingFile(first.data(), true), dir.filePath(hash + QStringLiteral("_t.jpg")));
  EXPECT_FALSE(store.fileFor(QStringLiteral("img:../../etc/passwd"), false));

  const auto notAPicture = saveProductImage(store, QByteArray("plain text"));
  ASSERT_TRUE(notAPicture.isFailure());
  EXPECT_EQ(notAPicture.error().message, unsupportedImageFormatText());
  // Still the pair from before: the refused text added no file.
  EXPECT_EQ(files().size(), 2);
}

TEST_F(ProductImagesTest, ReceivedImagesAreCheckedAgainstTheirHash) {
  const QByteArray jpeg = encode(photo(600, 300), "jpeg");
  const QString hash = imageHashOf(jpeg);
  EXPECT_FALSE(saveReceivedProductImage(store, hash, jpeg + QByteArray("x")));
  EXPECT_FALSE(saveReceivedProductImage(store, hash.toUpper(), jpeg));
  // The dots and slash replace three characters, so the name keeps a real hash's length and length
  // alone can't be the reason for refusal.
  EXPECT_FALSE(saveReceivedProductImage(store, QStringLiteral("../") + hash.mid(3), jpeg));
  EXPECT_TRUE(files().isEmpty());
  EXPECT_TRUE(saveReceivedProductImage(store, hash, jpeg));
  // Receiving the same image again counts as success, though its files already exist.
  EXPECT_TRUE(saveReceivedProductImage(store, hash, jpeg));
  EXPECT_EQ(files(), (QStringList{hash + QStringLiteral(".jpg"), hash + QStringLiteral("_t.jpg")}));
  // Only the full picture was handed over, so the thumbnail was made on receipt: 600x300 shrinks
  // to 240x120.
  EXPECT_EQ(decoded(*[&] {
              QFile f(dir.filePath(hash + "_t.jpg"));
              f.open(QIODevice::ReadOnly);
              return std::optional(f.readAll());
            }())
                .size(),
            QSize(240, 120));
}

TEST_F(ProductImagesTest, AnInterruptedWriteLeavesOnlyATemporaryFile) {
  const QString target = dir.filePath(QStringLiteral("a.jpg"));
  // Stands in for a write that stopped midway; the next write must succeed despite it and leave no
  // .tmp behind.
  QFile leftover(target + QStringLiteral(".tmp"));
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  leftover.write("half");
  leftover.close();
  writeImageFileOnce(target, QByteArray("complete"));
  QFile done(target);
  ASSERT_TRUE(done.open(QIODevice::ReadOnly));
  EXPECT_EQ(done.readAll(), QByteArray("complete"));
  writeImageFileOnce(target, QByteArray("other"));  // never rewritten
  // The first readAll left the position at the end, so without this the second would return
  // nothing.
  done.seek(0);
  EXPECT_EQ(done.readAll(), QByteArray("complete"));
  EXPECT_EQ(files(), QStringList{QStringLiteral("a.jpg")});
}

TEST(ProductImageStore, NoFolderMeansAClearFailure) {
  ImageStore none{[] { return std::optional<QString>(); }};
  // A valid picture, so the failure can only come from the absent folder.
  const auto r = saveProductImage(none, encode(photo(10, 10), "png"));
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(r.error().message, QStringLiteral("Image folder is not available"));
  EXPECT_FALSE(saveReceivedProductImage(none, imageHashOf("x"), "x"));
}

}  // namespace
}  // namespace pos::test
