// --json of list, export and optimize, run as the program: each document
// valid against its schema in docs/schema and telling what the human output
// tells; the exit statuses of every command.
#include <gtest/gtest.h>

#include "container/minimal_metadata.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using testing::Ertbench;
using testing::Ertkit;
using testing::ErtkitOut;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;

// The samples folder may be absent: the tests look for it before use and then expect more, so they
// pass with or without it. json_fields.py gets the schema folder, a document and a Python
// expression, in that order.
const fs::path kSamples = fs::path(ERT_SHARED_DIR) / "samples";
const fs::path kFields = fs::path(ERT_SOURCE_DIR) / "tools/ertkit/tests/json_fields.py";
const fs::path kSchemas = fs::path(ERT_SOURCE_DIR) / "docs/schema";

// Json() runs the program and keeps its document in a file, and Fields() evaluates an expression
// over that file, checking the schema on the way. A test that calls Json() alone has therefore
// checked only the exit status.
class JsonOutputTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, so a machine without the built program or
  // without python3 reports skips, not failures.
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
    if (Shell("python3 -c 'import json' 2>/dev/null").status != 0) GTEST_SKIP() << "no python3";
  }
  // Runs ertkit with --json into a file; the document must match the schema.
  fs::path Json(const std::string& args, int expected_status = 0) {
    // The counter gives each run its own file, so a test can hold several documents and query them
    // later in any order.
    const fs::path file = dir_.path() / ("doc" + std::to_string(++documents_) + ".json");
    // Standard error is dropped so that only standard output lands in the document. A wrong status
    // is recorded but does not stop the test, and the path is returned either way.
    EXPECT_EQ(Shell(kErtkit.string() + " " + args + " --json >" + Q(file) + " 2>/dev/null").status,
              expected_status)
        << args;
    return file;
  }
  // The lines of a Python expression over the document `d`; the schema
  // check fails the test.
  std::string Fields(const fs::path& document, const std::string& expression) {
    // The expression goes through a file because it holds both kinds of quotes. The shell does not
    // parse the result of "$(cat ...)" inside double quotes again, so Python receives the text as
    // written here.
    const fs::path code = dir_.path() / "expression.py";
    ostrina_test::WriteFileBytes(code, expression);
    // Standard error joins the output, so what Python reports on a failure shows up in the message
    // below and in the compared text.
    const Result result = Shell("python3 " + Q(kFields) + " " + Q(kSchemas) + " " + Q(document) +
                                " \"$(cat " + Q(code) + ")\" 2>&1");
    EXPECT_EQ(result.status, 0) << result.out;
    return result.out;
  }
  ostrina_test::ScratchDir dir_;
  int documents_ = 0;
};

TEST_F(JsonOutputTest, ListAndExportTellWhatTheHumanOutputTells) {
  const fs::path md = dir_.path() / "1Cv7.MD";
  ASSERT_EQ(Ertbench("gen demo " + Q(md)).status, 0);
  std::vector<fs::path> mds = {md};
  if (fs::exists(kSamples / "vetrf-1Cv7.MD")) mds.push_back(kSamples / "vetrf-1Cv7.MD");
  for (const fs::path& file : mds) {
    const std::string human = ErtkitOut("list " + Q(file)).out;
    const fs::path list = Json("list " + Q(file));
    // The human listing is the caption followed by one line per entry, so joining the two lists
    // must give the same text, order included.
    EXPECT_EQ(Fields(list, "[d['caption']] + [e['text'] for e in d['entries']]"), human) << file;
    EXPECT_EQ(Fields(list, "d['totals']['entries'] == len(d['entries'])"), "True\n");

    const std::string printed =
        ErtkitOut("export " + Q(file) + " --pictures --out " + Q(dir_.path() / "human")).out;
    const fs::path out = dir_.path() / "json";
    const fs::path exported = Json("export " + Q(file) + " --pictures --out " + Q(out));
    // The four spaces copy the tail of the human status line, which is also what picks those lines
    // out below.
    std::string paths = Fields(exported, "[f['path'] + '    ' for f in d['files']]");
    // The two exports went to different folders, so the document's paths are moved from "json" to
    // "human" before comparing. The search restarts at the beginning each time and ends because
    // the new folder's path does not contain the old one.
    for (std::string::size_type at; (at = paths.find(out.string())) != std::string::npos;) {
      paths.replace(at, out.string().size(), (dir_.path() / "human").string());
    }
    std::string status_lines;  // the log lines between them tell of pictures
    // Walks the lines by their newlines; a last line without one would not be looked at.
    for (size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = printed.substr(at, end - at);
      if (line.ends_with(".ert    ")) status_lines += line + "\n";
    }
    EXPECT_EQ(status_lines, paths) << file;
    // "metadata" says which stream each file got.
    for (const auto& entry : fs::directory_iterator(out)) {
      if (entry.path().extension() != ".ert") continue;
      // The truth is taken from the exported file itself: its metadata stream is compared byte for
      // byte with the built-in one, independently of what the document claims.
      const bool built_in =
          ReadElementTree(entry.path()).elements.at({u"Main MetaData Stream"}).bytes ==
          container::MinimalMetaData();
      // The path stands in a Python literal between single quotes, so it must not contain one
      // itself. A file the document does not list would give no line and fail the comparison.
      EXPECT_EQ(Fields(exported, "[f['metadata'] for f in d['files'] if f['path'] == " +
                                     std::string("'") + entry.path().string() + "']"),
                built_in ? "built-in\n" : "full\n")
          << entry.path();
    }
    // The next configuration exports into the same folders; files left from this one would be
    // found by the directory walk but not in the new document.
    fs::remove_all(out);
    fs::remove_all(dir_.path() / "human");
  }
  // The demo holds bound reports (a full metadata stream naming the
  // configuration) and unbound ones.
  const fs::path demo = Json("export " + Q(md) + " --out " + Q(dir_.path() / "demo"));
  EXPECT_EQ(Fields(demo, "sorted({f['metadata'] for f in d['files']})"), "built-in\nfull\n");
  // Comparing sets requires the full files to name one single configuration, the document's own,
  // and the second half rules out that both are merely null.
  EXPECT_EQ(Fields(demo,
                   "{f['configuration'] for f in d['files'] if f['metadata'] == 'full'} == "
                   "{d['configuration']} and d['configuration'] is not None"),
            "True\n");
}

TEST_F(JsonOutputTest, OptimizeTellsWhatTheLogTells) {
  const fs::path tree = dir_.path() / "tree";
  fs::create_directories(tree / "sub");
  using ostrina_test::BigMetaData;
  using ostrina_test::ErtElements;
  ostrina_test::WriteCompoundFile(tree / "bound.ert",
                                  ErtElements(ostrina_test::kBoundDialog, BigMetaData(20000)));
  ostrina_test::WriteCompoundFile(tree / "sub/unbound.ert",
                                  ErtElements(ostrina_test::kUnboundDialog, BigMetaData(20000)));
  // This file cannot be opened as a container, so the runs below skip it and end with status 1.
  ostrina_test::WriteFileBytes(tree / "junk.ert", "not a compound file");
  if (fs::is_directory(kSamples)) {
    for (const auto& entry : fs::directory_iterator(kSamples)) {
      if (entry.path().extension() == ".ert") {
        fs::copy_file(entry.path(), tree / entry.path().filename());
        // The copy can take over a sample's read-only permissions, and the tree is rewritten and
        // removed during the test.
        fs::permissions(tree / entry.path().filename(), fs::perms::owner_write,
                        fs::perm_options::add);
      }
    }
  }
  const fs::path pristine = dir_.path() / "pristine";
  fs::copy(tree, pristine, fs::copy_options::recursive);
  // A real run shrinks the files in place, so the human and the JSON run each start from the
  // pristine copy; otherwise the second would find nothing left to shrink.
  auto fresh_tree = [&] {
    fs::remove_all(tree);
    fs::copy(pristine, tree, fs::copy_options::recursive);
  };
  // The real run has to come last: the check after the loop relies on the shrunk tree it leaves
  // behind.
  for (const std::string dry : {" --dry-run", ""}) {
    fresh_tree();
    const std::string human = ErtkitOut("optimize " + Q(tree) + dry).out;
    fresh_tree();
    const fs::path document = Json("optimize " + Q(tree) + dry, /*expected_status=*/1);
    // The log lines, rebuilt from the document, in the run's order.
    const std::string lines = Fields(
        document,
        "[f['path'] + '  ' + (f'{f[\"old_size\"]}/{f[\"new_size\"]} {f[\"saving\"]}%' if "
        "f['decision'] == 'shrunk' else 'пропущен: ' + f['skip']['reason']) for f in d['files'] "
        "if f['decision'] in ('shrunk', 'skipped')]");
    // Only shrunk and skipped files have a log line; everything before the closing summary must
    // match, and bound files must not appear there.
    EXPECT_EQ(human.substr(0, human.rfind("Обработано")), lines) << dry;
    // Fields() ends its answer with a newline, and taking one character cuts it off: "3\n" becomes
    // "3". This needs the number of files found to stay below ten.
    EXPECT_NE(human.find("Обработано " + Fields(document, "d['totals']['found']").substr(0, 1) +
                         " файлов, оптимизировано " +
                         Fields(document, "d['totals']['shrunk']").substr(0, 1)),
              std::string::npos)
        << human;
    // The suffix fits both bound.ert and sub/unbound.ert, hence two decisions in the run's order.
    EXPECT_EQ(
        Fields(document, "[f['decision'] for f in d['files'] if f['path'].endswith('bound.ert')]"),
        "bound\nshrunk\n");
    // The element and the type marker that made each bound file bound (the
    // fixture's short control has no identifier).
    std::string bindings = "bound.ert  B\n";
    // With the samples present, the bound ones among them are expected by name, so adding a bound
    // sample means extending this list. The two spaces after bound.ert surround an empty element
    // name.
    if (fs::is_directory(kSamples)) {
      bindings =
          "bound.ert  B\nexchangeplan-EnterpriseData_1_2_1.ert ВыбЗаказ O\n"
          "vetrf-Merkuriy_Obmen.ert ВыбПлощадка B\n";
    }
    EXPECT_EQ(Fields(document,
                     "[f['path'].split('/')[-1] + ' ' + f['binding']['element'] + ' ' + "
                     "f['binding']['marker'] for f in d['files'] if f['decision'] == 'bound']"),
              bindings);
  }
  // A second run finds the shrunk files already minimal and leaves them.
  const fs::path second = Json("optimize " + Q(tree), /*expected_status=*/1);
  EXPECT_EQ(
      Fields(second, "[f['decision'] for f in d['files'] if f['path'].endswith('unbound.ert')]"),
      "already-minimal\n");
  // One code in the whole answer also shows that junk.ert is the only file skipped, samples
  // included.
  EXPECT_EQ(Fields(second, "[f['skip']['code'] for f in d['files'] if f['skip']]"),
            "not-compound-file\n");
}

TEST_F(JsonOutputTest, ExitStatuses) {
  const fs::path tree = dir_.path() / "tree";
  const fs::path junk_tree = dir_.path() / "junk";
  fs::create_directories(tree);
  fs::create_directories(junk_tree);
  ostrina_test::WriteCompoundFile(
      tree / "a.ert",
      ostrina_test::ErtElements(ostrina_test::kUnboundDialog, ostrina_test::BigMetaData(9000)));
  ostrina_test::WriteFileBytes(junk_tree / "j.ert", "junk");
  const fs::path md = dir_.path() / "1Cv7.MD";
  ASSERT_EQ(Ertbench("gen demo " + Q(md)).status, 0);
  const fs::path missing = dir_.path() / "missing.md";
  // Status 0 is success, 1 a finished run with skipped files or a diff that found differences, 2
  // wrong use, including an --only that selects nothing and a backup folder inside the tree, and 3
  // an input that cannot be read. The one accepted run over the tree is dry, so a.ert stays
  // unchanged for the diff.
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"optimize " + Q(tree) + " --dry-run", 0},
      {"optimize " + Q(junk_tree), 1},
      {"optimize", 2},
      {"optimize " + Q(tree) + " --bogus", 2},
      {"optimize " + Q(tree) + " --backup " + Q(tree / "bk"), 2},
      {"export " + Q(md) + " --only 99999 --out " + Q(dir_.path() / "o"), 2},
      {"list " + Q(md), 0},
      {"list " + Q(missing), 3},
      {"list " + Q(missing) + " --json", 3},
      {"export " + Q(missing) + " --json", 3},
      {"tree " + Q(junk_tree / "j.ert"), 3},
      {"diff " + Q(md) + " " + Q(md), 0},
      {"diff " + Q(md) + " " + Q(tree / "a.ert"), 1},
      {"nosuchcommand", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Ertkit(c.args).status, c.status) << c.args;
  // An export stopped by an error still gives its document.
  const fs::path stopped = Json("export " + Q(missing), /*expected_status=*/3);
  // Fields() also holds this document to the schema, so the error form has to be valid too.
  EXPECT_NE(Fields(stopped, "d['error']").find("missing.md"), std::string::npos);
}

// The schema files hold each command's real document and refuse it once a
// member is missing, added or of the wrong format version.
TEST_F(JsonOutputTest, SchemaFilesRefuseDocumentsThatStrayFromThem) {
  // Only this test needs the jsonschema package, so its absence skips this one and leaves the
  // others running.
  if (Shell("python3 -c 'import jsonschema' 2>/dev/null").status != 0) {
    GTEST_SKIP() << "no python3-jsonschema";
  }
  const fs::path md = dir_.path() / "1Cv7.MD";
  ASSERT_EQ(Ertbench("gen demo " + Q(md)).status, 0);
  const fs::path tree = dir_.path() / "tree";
  fs::create_directories(tree);
  ostrina_test::WriteCompoundFile(
      tree / "a.ert",
      ostrina_test::ErtElements(ostrina_test::kUnboundDialog, ostrina_test::BigMetaData(9000)));
  const fs::path documents[] = {
      Json("list " + Q(md)),
      Json("export " + Q(md) + " --out " + Q(dir_.path() / "out")),
      Json("optimize " + Q(tree)),
  };
  // Each change applied to a copy of the document; the schema must refuse it.
  const std::string check = R"(import copy, json, sys, jsonschema
d0 = json.load(open(sys.argv[2], encoding="utf-8"))
schema = json.load(open(sys.argv[1] + "/ertkit-" + d0["command"] + ".schema.json"))
validator = jsonschema.Draft202012Validator(schema)
print("valid" if validator.is_valid(d0) else "invalid")
other = {"list": "export", "export": "optimize", "optimize": "list"}
for change in ["del d['format']", "d['format'] = 2", "d['extra'] = 1", "del d[list(d)[2]]",
               "d['totals']['x'] = 1", "d['command'] = other[d['command']]"]:
    d = copy.deepcopy(d0)
    exec(change)
    print("refused" if not validator.is_valid(d) else "taken: " + change)
)";
  for (const fs::path& document : documents) {
    EXPECT_EQ(Fields(document, "d['format']"), "1\n") << document;
    // With -c, Python puts the schema folder in sys.argv[1] and the document in sys.argv[2]. The
    // schema is chosen from the unchanged document, so a list document relabelled "export" is
    // still judged by the list schema and refused.
    const Result result = Shell("python3 -c " + testing::ShellWord(check) + " " + Q(kSchemas) +
                                " " + Q(document) + " 2>&1");
    // One "valid" for the untouched document, then one "refused" for each of the six changes; a
    // change that gets through prints its own text and so names itself in the failure.
    EXPECT_EQ(result.out, "valid\nrefused\nrefused\nrefused\nrefused\nrefused\nrefused\n")
        << document;
  }
}

}  // namespace
}  // namespace ertkit
