// The stream routines through a real compound file: write, commit, reopen,
// read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "container/cfb/cfb.h"
#include "container/error.h"
#include "container/minimal_metadata.h"
#include "container/stream_io.h"
#include "container/text.h"

namespace container {
namespace {

// Gives each test a directory of its own, named by process id and test name, so that test
// processes running side by side do not share files. FileWithStream writes and commits a file, and
// OpenStream opens it anew for reading.
class CompoundFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("container_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a directory left by a run that never reached TearDown could hold
    // an old file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The overload with an error code keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A new file with one stream `name`, filled by fill, committed.
  template <typename Fill>
  std::filesystem::path FileWithStream(std::u16string_view name, Fill fill) {
    const std::filesystem::path file = dir_ / "test.ert";
    cfb::StoragePtr root;
    Check(cfb::StgCreateDocfile(
              file, cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE | cfb::STGM_CREATE, &root),
          file, "", "create file");
    cfb::StreamPtr stream;
    Check(root->CreateStream(name, cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, &stream), *root,
          name, "create stream");
    fill(*stream);
    // The stream is released before the commit, and root at the return, so the tests reopen the
    // file with no writer still holding it.
    stream.reset();
    Check(root->Commit(cfb::STGC_OVERWRITE), file, "", "commit");
    return file;
  }

  // The storage is handed back through root so that the caller keeps it open while it reads.
  // Callers declare root before the stream, so the stream is destroyed first.
  static cfb::StreamPtr OpenStream(const std::filesystem::path& file, std::u16string_view name,
                                   cfb::StoragePtr& root) {
    Check(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), file, "", "open");
    cfb::StreamPtr stream;
    Check(root->OpenStream(name, cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE, &stream), *root, name,
          "open stream");
    return stream;
  }

  std::filesystem::path dir_;
};

TEST_F(CompoundFileTest, MinimalMetaDataStreamHoldsExactlyTheBlock) {
  const auto file = FileWithStream(u"Main MetaData Stream",
                                   [](cfb::IStream& stream) { WriteMinimalMetaData(stream); });
  cfb::StoragePtr root;
  cfb::StreamPtr stream = OpenStream(file, u"Main MetaData Stream", root);
  cfb::STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat), cfb::S_OK);
  // The fixed number pins the block's length; comparing the content alone would still pass if
  // MinimalMetaData itself changed size.
  EXPECT_EQ(stat.size, 1120u);
  EXPECT_EQ(ReadWholeStream(*stream), MinimalMetaData());
}

// WriteWholeStream stores all 26 bytes, zero included, so the cut happens on reading:
// ReadStreamText gives the 18 bytes before the zero.
TEST_F(CompoundFileTest, StreamTextStopsAtTheZeroByte) {
  const std::string content("{\"DialogEditor\"}\r\n\0garbage", 26);
  const auto file = FileWithStream(
      u"Dialog Stream", [&](cfb::IStream& stream) { WriteWholeStream(stream, content); });
  cfb::StoragePtr root;
  cfb::StreamPtr stream = OpenStream(file, u"Dialog Stream", root);
  EXPECT_EQ(ReadStreamText(*stream), "{\"DialogEditor\"}\r\n");
}

}  // namespace
}  // namespace container
