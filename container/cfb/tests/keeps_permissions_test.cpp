// A rewrite keeps every permission of the file it replaces: the access
// control list with its mask (the owning group gets no wider access), the
// extended attributes, owner, group and mode; an ACL the temporary took
// from its folder does not stay. Where one cannot be kept, the file is left
// as it was. Through each way the library replaces a file. Needs setfacl
// and setfattr and a file system with ACLs and user attributes; skipped
// without them.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "container/cfb/group_commit.h"
#include "container/cfb/os.h"
#include "container/cfb/tests/cfb_test_util.h"

namespace cfb {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;
using testing::ScratchDir;
using testing::ShellQuote;
using testing::WriteFileBytes;
namespace fs = std::filesystem;

std::string Shell(const std::string& command, int* status = nullptr) {
  int ignored = 0;
  return RunShell(command + " 2>&1", status ? status : &ignored);
}

// Everything getfacl and getfattr tell of the file, its name left out.
std::string Permissions(const fs::path& file) {
  return Shell("getfacl -cpn " + ShellQuote(file) + "; getfattr --absolute-names -hd -m - " +
               ShellQuote(file) + " | tail -n +2; stat -c '%a %u %g' " + ShellQuote(file));
}

// Whether this system and file system take ACLs and user attributes.
std::string MissingSupport(const fs::path& folder) {
  if (Shell("command -v setfacl getfacl setfattr getfattr >/dev/null; echo $?") != "0\n") {
    return "setfacl, getfacl, setfattr or getfattr is missing (Debian packages acl, attr)";
  }
  const fs::path probe = folder / "probe";
  WriteFileBytes(probe, "p");
  int status = 0;
  const std::string out = Shell("setfacl -m u:1234:rw " + ShellQuote(probe) +
                                    " && setfattr -n user.probe -v 1 " + ShellQuote(probe),
                                &status);
  fs::remove(probe);
  return status == 0 ? "" : "the file system takes no ACL or user attribute: " + out;
}

using Rewrite = std::function<HRESULT(const fs::path&)>;

HRESULT WriteNew(os::File& out) { return os::WriteAt(out, 0, "new", 3); }

// The three ways a file is replaced, each writing "new".
const struct Way {
  const char* name;
  Rewrite rewrite;
} kWays[] = {
    {"ReplaceFile", [](const fs::path& file) { return os::ReplaceFile(file, WriteNew); }},
    {"ReplaceGroup",
     [](const fs::path& file) {
       os::ReplaceGroup::Prepared prepared;
       HRESULT hr = os::ReplaceGroup::Prepare(file, WriteNew, &prepared);
       if (Failed(hr)) return hr;
       os::ReplaceGroup group;
       group.Add(std::move(prepared));
       return group.Commit(nullptr);
     }},
    {"GroupCommit",
     [](const fs::path& file) {
       os::GroupCommit commit;
       commit.Add(file, "new");
       commit.Seal();
       os::GroupCommit::Result result;
       if (!commit.TakeResult(true, &result)) return HRESULT(STG_E_ABNORMALAPIEXIT);
       return result.hr;
     }},
};

TEST(KeepsPermissionsTest, AclAndExtendedAttributesStayExactly) {
  ScratchDir dir;
  if (const std::string missing = MissingSupport(dir.path()); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const fs::path inheriting = dir / "inheriting";  // its default ACL goes to every new file
  fs::create_directories(inheriting);
  ASSERT_EQ(Shell("setfacl -d -m u:4321:rwx " + ShellQuote(inheriting)), "");
  const struct Case {
    const char* name;
    const char* setup;  // run on the file (in $f)
    bool in_inheriting_folder;
  } kCases[] = {
      // setfacl widens the mask to rw-: the mode's group bits show the mask,
      // the owning group itself keeps r--.
      {"user entry", "chmod 640 \"$f\" && setfacl -m u:1234:rw \"$f\"", false},
      {"group entry and narrow mask", "setfacl -m g:2345:rwx,m::r \"$f\"", false},
      {"user attributes", "setfattr -n user.note -v x \"$f\" && setfattr -n user.empty \"$f\"",
       false},
      {"ACL and attribute together", "setfacl -m u:1234:r \"$f\" && setfattr -n user.a -v 1 \"$f\"",
       false},
      {"no ACL in a folder with a default ACL", "setfacl -b \"$f\" && chmod 600 \"$f\"", true},
      {"set-group-id and sticky mode", "chmod 2640 \"$f\"", false},
  };
  for (const Way& way : kWays) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(way.name) + ": " + c.name);
      const fs::path file = (c.in_inheriting_folder ? inheriting : dir.path()) / "r.ert";
      fs::remove(file);
      WriteFileBytes(file, "old");
      ASSERT_EQ(Shell("f=" + ShellQuote(file) + "; " + c.setup), "");
      const std::string before = Permissions(file);
      ASSERT_EQ(way.rewrite(file), S_OK);
      EXPECT_EQ(ReadFileBytes(file), "new");
      EXPECT_EQ(Permissions(file), before);
    }
  }
}

// A file of another user and group keeps both, whoever rewrites it: the
// temporary starts as the writer's own. Needs root, to make such a file.
TEST(KeepsPermissionsTest, AnotherUsersFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  ScratchDir dir;
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const fs::path file = dir / "r.ert";
    fs::remove(file);
    WriteFileBytes(file, "old");
    ASSERT_EQ(chown(file.c_str(), 1234, 2345), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(way.rewrite(file), S_OK);
    EXPECT_EQ(ReadFileBytes(file), "new");
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 2345u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
}

// What an unprivileged user cannot give the new file (a group it is not
// in) refuses the rewrite: the file stays as it was, and so does its group.
// Needs root, to make such a file and then act as nobody.
TEST(KeepsPermissionsTest, AGroupTheUserCannotGiveRefusesTheRewrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user's group";
  constexpr uid_t kNobody = 65534;
  ScratchDir dir;
  const fs::path folder = dir / "shared";
  fs::create_directories(folder);
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(folder, fs::perms::all);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const fs::path file = folder / "r.ert";
    fs::remove(file);
    WriteFileBytes(file, "old");
    ASSERT_EQ(chown(file.c_str(), kNobody, 0), 0);  // group root: nobody is not in it
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    const pid_t child = fork();
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
      const HRESULT hr = way.rewrite(file);
      _exit(hr == STG_E_CANTSAVE ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFileBytes(file), "old");
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, 0u);
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename(), "r.ert");  // no temporary left
    }
  }
}

}  // namespace
}  // namespace cfb
