// `ertkit optimize` and `ertkit export` over an existing report keep its
// access control list (the owning group gains nothing from the mask) and
// its extended attributes. Needs setfacl and setfattr and a file system
// that takes them; skipped without.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "container/cfb/tests/cfb_test_util.h"
#include "exporter/tests/md_fixture.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using testing::Ertkit;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;

// The ACL, the attributes and the mode as the tools show them.
std::string Permissions(const fs::path& file) {
  return Shell("getfacl -cpn " + Q(file) + " 2>&1; getfattr --absolute-names -hd -m - " + Q(file) +
               " 2>&1 | tail -n +2; stat -c %A " + Q(file))
      .out;
}

// The permissions of the table put on file; "" when this system cannot.
std::string SetPermissions(const fs::path& file) {
  const Result set = Shell("setfacl -m u:1234:rw " + Q(file) + " && setfattr -n user.note -v x " +
                           Q(file) + " 2>&1");
  return set.status == 0 ? Permissions(file) : "";
}

class KeepsPermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << kErtkit << " not built";
    if (Shell("command -v setfacl getfacl setfattr getfattr >/dev/null").status != 0) {
      GTEST_SKIP() << "setfacl or setfattr missing (Debian packages acl, attr)";
    }
  }
  ostrina_test::ScratchDir dir_;
};

TEST_F(KeepsPermissionsTest, OptimizeKeepsAclAndAttributes) {
  const fs::path file = dir_.path() / "r.ert";
  ostrina_test::WriteCompoundFile(
      file,
      ostrina_test::ErtElements(ostrina_test::kUnboundDialog, ostrina_test::BigMetaData(20000)));
  fs::permissions(file, static_cast<fs::perms>(0640));
  const std::string before = SetPermissions(file);
  if (before.empty()) GTEST_SKIP() << "the file system takes no ACL or user attribute";
  // The mask shows as the group's bits; the group itself may only read.
  EXPECT_NE(before.find("group::r--"), std::string::npos) << before;
  EXPECT_NE(before.find("mask::rw-"), std::string::npos) << before;
  const Result run = Ertkit("optimize " + Q(dir_.path()));
  EXPECT_NE(run.out.find("оптимизировано 1"), std::string::npos) << run.out;
  EXPECT_EQ(Permissions(file), before);
}

TEST_F(KeepsPermissionsTest, ExportOverAnExistingFileKeepsAclAndAttributes) {
  karvel::testing::MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "R", .dialog = "d"}};
  const fs::path md = dir_.path() / "1Cv7.MD";
  karvel::testing::WriteMd(md, fixture);
  ASSERT_EQ(Ertkit("export " + Q(md)).status, 0);
  const fs::path file = dir_.path() / "OutExtForms" / "R.ert";
  fs::permissions(file, static_cast<fs::perms>(0640));
  const std::string before = SetPermissions(file);
  if (before.empty()) GTEST_SKIP() << "the file system takes no ACL or user attribute";
  const Result run = Ertkit("export " + Q(md));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Permissions(file), before);
}

}  // namespace
}  // namespace ertkit
