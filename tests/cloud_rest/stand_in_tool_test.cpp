// The stand-in as a program: its fault switches on standard input.

#include "cloud_rest/rest_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace pos::test {
namespace {

TEST(StandInTool, LinesWrittenAtOnceAreEachTakenAsTheyArrive) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess tool;
  tool.setProcessChannelMode(QProcess::SeparateChannels);
  tool.start(QDir(QCoreApplication::applicationDirPath()).filePath("cloud_stand_in"),
             {"--fixed-clock", dir.filePath("cloud_options.json")});
  ASSERT_TRUE(tool.waitForStarted(5000)) << tool.errorString().toStdString();
  QByteArray out;
  auto read = [&] {
    out += tool.readAllStandardOutput();
    return out;
  };
  ASSERT_TRUE(waitFor([&] { return read().contains("stand-in on "); }, 10000)) << out.toStdString();

  // Three commands in one write, and no line after them.
  tool.write("count Product\ndelay 10 1 /nowhere\ncount User\n");
  EXPECT_TRUE(waitFor([&] { return read().count("count ") == 2 && out.contains("switch: delay 10 1 /nowhere"); }, 5000))
      << out.toStdString();
  // A last line without its newline is taken when the input ends.
  tool.write("count Customer");
  tool.closeWriteChannel();
  EXPECT_TRUE(waitFor([&] { return read().contains("count Customer 0"); }, 5000)) << out.toStdString();

  tool.terminate();
  if (!tool.waitForFinished(5000)) tool.kill();
}

}  // namespace
}  // namespace pos::test
