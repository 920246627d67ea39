// Migrations and exports between folder layouts, end to end through
// corvane-cli: the private Dovecot's plain users ("/", no prefix) and users
// laid out as Courier ("INBOX." prefix, "." between levels), and the scripted
// server answering as Courier does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "answering_imap_server.h"
#include "cli_install.h"
#include "integration/migration/dovecot_mailbox.h"
#include "integration/migration/migration_cli.h"
#include "support/child_process.h"
#include "support/filters_json.h"
#include "support/mail_files.h"
#include "support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The tests spell this label out in the folder names they expect, such as
// INBOX.Zentaro_Migration.Projects, so a change here has to be made there too.
constexpr const char* kDefaultLabel = "Zentaro_Migration";

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// GoogleTest builds a new fixture for each test, so the data folder and the installed executable
// start fresh. The Dovecot server is one shared instance, which is why every test takes user names
// that no other test here uses.
struct FolderLayoutCli : ::testing::Test {
  DovecotServer& dovecot = DovecotServer::instance();
  TempFolder data;
  // It starts without a converter. A test that exports must call use_built_converter() before
  // export_to(); one that only migrates can leave it out.
  CliInstall install;

  // The whole JSON goes to the child as one argument, so no shell quoting is involved. Runs within
  // one test are separate processes that share the same data folder.
  ChildResult run(const std::string& command, const json& args) {
    return run_child(install.command_line(data.path(), command, args.dump()), 60s);
  }
  LoopbackAccount at_dovecot(const DovecotUser& u) const { return {u.name, u.password, dovecot.plain_port()}; }
  // maintainFolderTree is on for every migration here: the expected names depend on Projects/2024
  // staying a level below Projects under the label.
  ChildResult migrate(const LoopbackAccount& source, const LoopbackAccount& target,
                      const std::vector<std::string>& folders, const std::string& label) {
    return run("run_migration", migration_args(source, target, folders, label, json{{"maintainFolderTree", true}}));
  }
  ChildResult export_to(const LoopbackAccount& source, const std::vector<std::string>& folders,
                        const std::string& format, const fs::path& output) {
    // The connection is unencrypted because both Dovecot's plain port and the scripted server are
    // reached over loopback without TLS.
    return run("run_export", json{{"sourceServer", "127.0.0.1"}, {"sourcePort", source.port},
                                  {"sourceUser", source.user},   {"sourcePass", source.password},
                                  {"sourceSsl", false},          {"folders", folders},
                                  {"format", format},            {"outputPath", output.string()},
                                  {"filters", filters_with(json{{"namingConvention", "Original"}})}});
  }
  // The same small tree on a user of either layout: INBOX, Projects and
  // Projects/2024 (INBOX.Projects.2024 with the prefix).
  void seed_tree(const DovecotUser& user, const std::string& prefix, char delimiter, const std::string& tag) {
    // INBOX takes no prefix in either layout, since the prefix applies only to the folders below
    // it. One message has a flag and a date and the other has neither, so comparisons cover both
    // kinds. The tag goes into each message, so two accounts seeded with different tags cannot be
    // mistaken for each other, while equal tags give equal trees.
    dovecot.seed(user, "INBOX", std::vector<SeedMessage>{{make_test_message("In " + tag), "\\Seen", "02-Feb-2024 10:00:00 +0000"},
                                                         {make_test_message("In2 " + tag), "", ""}});
    dovecot.seed(user, prefix + "Projects", std::vector<SeedMessage>{{make_test_message("P " + tag), "\\Flagged", ""}});
    // With "" and '/' this is Projects/2024; with "INBOX." and '.' it is INBOX.Projects.2024.
    dovecot.seed(user, prefix + "Projects" + delimiter + "2024",
                 std::vector<SeedMessage>{{make_test_message("P24 " + tag), "", "03-Mar-2024 08:00:00 +0000"}});
  }
};

TEST_F(FolderLayoutCli, TheDefaultLabelWorksBothWaysWithEveryMessageIdentical) {
  // The first of the pair is the source of the run into the prefixed account, the second the
  // target of the run out of the other prefixed one.
  auto plain = dovecot.add_users({"lplain", "lplaindst"});
  auto prefixed = dovecot.add_user_with_inbox_prefix("lprefixed");
  auto prefixed_target = dovecot.add_user_with_inbox_prefix("lprefixeddst");
  seed_tree(plain[0], "", '/', "plain");
  seed_tree(prefixed, "INBOX.", '.', "prefixed");

  // Into the prefixed account: the label goes below the prefix.
  ChildResult in = migrate(at_dovecot(plain[0]), at_dovecot(prefixed_target), {"INBOX", "Projects", "Projects/2024"},
                           kDefaultLabel);
  // Stops here on failure, with the child's output shown, as the folder comparisons below would
  // only repeat that the copy did not happen.
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  // The source's INBOX becomes an ordinary folder below the label and is not merged into the
  // target's own INBOX.
  EXPECT_EQ(read_folder(prefixed_target, "INBOX.Zentaro_Migration.INBOX"), read_folder(plain[0], "INBOX"));
  EXPECT_EQ(read_folder(prefixed_target, "INBOX.Zentaro_Migration.Projects"), read_folder(plain[0], "Projects"));
  // The level separator is translated on the way: Projects/2024 on the source is Projects.2024
  // below the label.
  EXPECT_EQ(read_folder(prefixed_target, "INBOX.Zentaro_Migration.Projects.2024"),
            read_folder(plain[0], "Projects/2024"));
  // Two empty folders would compare equal as well, so the count shows that the two seeded messages
  // really arrived.
  EXPECT_EQ(read_folder(prefixed_target, "INBOX.Zentaro_Migration.INBOX").size(), 2u);

  // Out of it: the source's prefix is not repeated below the label.
  ChildResult out = migrate(at_dovecot(prefixed), at_dovecot(plain[1]), {"INBOX", "INBOX.Projects", "INBOX.Projects.2024"},
                            kDefaultLabel);
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  // INBOX itself keeps its name, while for the folders below it the leading "INBOX." is dropped:
  // INBOX.Projects.2024 ends up as Zentaro_Migration/Projects/2024.
  EXPECT_EQ(read_folder(plain[1], "Zentaro_Migration/INBOX"), read_folder(prefixed, "INBOX"));
  EXPECT_EQ(read_folder(plain[1], "Zentaro_Migration/Projects"), read_folder(prefixed, "INBOX.Projects"));
  EXPECT_EQ(read_folder(plain[1], "Zentaro_Migration/Projects/2024"), read_folder(prefixed, "INBOX.Projects.2024"));
  // A prefix carried over as a level would show up as Zentaro_Migration/INBOX/Projects. The copied
  // INBOX has nothing below it, so its own name does not match.
  for (const std::string& name : folder_names(plain[1])) EXPECT_EQ(name.find("INBOX/"), std::string::npos) << name;
}

TEST_F(FolderLayoutCli, LabelLevelsAndFoldersThatWouldMeetStayApart) {
  // A "/" server may hold a "." in a name, which a "." target cannot.
  AnsweringOptions options;
  // On the target "." separates levels, so x.y has to be written as x_y, which is exactly the name
  // the second folder already has.
  options.folders = {{"x.y", {ServedMessage{make_test_message("dotted"), {}}}},
                     {"x_y", {ServedMessage{make_test_message("underscored"), {}}}}};
  AnsweringImapServer source(options);
  auto target = dovecot.add_user_with_inbox_prefix("lcollidedst");

  // The label is given with "/" and becomes two levels, Lab and x, joined by the target's own
  // separator. The order of the folders matters: x.y comes first and gets the plain name, x_y the
  // numbered one.
  ChildResult r = migrate({"me", "pw", source.port()}, at_dovecot(target), {"x.y", "x_y"}, "Lab/x");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Prefix INBOX, label levels Lab and x, then the folder: INBOX.Lab.x.x_y. The second folder gets
  // " (1)" after the same name.
  const auto dotted = read_folder(target, "INBOX.Lab.x.x_y");
  const auto underscored = read_folder(target, "INBOX.Lab.x.x_y (1)");
  // The sizes are asserted before the first elements are read, and a merge of both folders into
  // one would give two messages here.
  ASSERT_EQ(dotted.size(), 1u);
  ASSERT_EQ(underscored.size(), 1u);
  // The counts alone would also pass with the two folders swapped; the bytes tell which one went
  // where.
  EXPECT_EQ(dotted[0].bytes, source.folder("x.y")[0].bytes);
  EXPECT_EQ(underscored[0].bytes, source.folder("x_y")[0].bytes);
  // The renaming is no failure: the run exits with 0 and reports the clash on its error stream.
  EXPECT_NE(r.err.find("Folders x.y and x_y would both be copied to INBOX.Lab.x.x_y on the target"), std::string::npos)
      << r.err;
}

TEST_F(FolderLayoutCli, NoselectParentsOfATickedInboxArePassedOver) {
  auto source = dovecot.add_user_with_inbox_prefix("lnoselect");
  auto target = dovecot.add_user("lnoselectdst");
  dovecot.seed(source, "INBOX", std::vector<std::string>{make_test_message("inbox")});
  // Only the child is seeded, so INBOX.Archive exists merely as a level above it and can hold no
  // messages.
  dovecot.seed(source, "INBOX.Archive.2023", std::vector<std::string>{make_test_message("archived")});
  // The tree ticks every folder below INBOX, the bare parent among them.
  const std::vector<std::string> ticked = {"INBOX", "INBOX.Archive", "INBOX.Archive.2023"};
  // The case depends on the server listing the bare parent; otherwise the ticked list would name a
  // folder that the account does not show.
  ASSERT_TRUE(has(folder_names(source), "INBOX.Archive"));

  ChildResult m = migrate(at_dovecot(source), at_dovecot(target), ticked, kDefaultLabel);
  ASSERT_EQ(m.exit_code, 0) << m.out << m.err;
  // The parent is passed over as a source of messages, yet its name still forms a level in the
  // path of its child.
  EXPECT_EQ(read_folder(target, "Zentaro_Migration/Archive/2023"), read_folder(source, "INBOX.Archive.2023"));
  EXPECT_EQ(read_folder(target, "Zentaro_Migration/INBOX"), read_folder(source, "INBOX"));

  install.use_built_converter();
  TempFolder output;
  ChildResult e = export_to(at_dovecot(source), ticked, "eml", output.path());
  ASSERT_EQ(e.exit_code, 0) << e.out << e.err;
  // The eml format writes one file per message: one from INBOX and one from INBOX.Archive.2023.
  // The bare parent adds none.
  EXPECT_EQ(files_below(output.path() / "Migration_Export").size(), 2u);
}

TEST_F(FolderLayoutCli, APrefixedAccountExportsTheTreeOfAPlainOne) {
  auto plain = dovecot.add_user("ltreeplain");
  auto prefixed = dovecot.add_user_with_inbox_prefix("ltreeprefixed");
  // The tag is the same for both accounts, so their messages differ in nothing that could change a
  // file name.
  seed_tree(plain, "", '/', "same");
  seed_tree(prefixed, "INBOX.", '.', "same");
  install.use_built_converter();
  for (const std::string format : {"mbox", "eml"}) {
    // New output folders for each format keep the mbox files out of the eml listing.
    TempFolder from_plain, from_prefixed;
    ChildResult a = export_to(at_dovecot(plain), {"INBOX", "Projects", "Projects/2024"}, format, from_plain.path());
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    ChildResult b = export_to(at_dovecot(prefixed), {"INBOX", "INBOX.Projects", "INBOX.Projects.2024"}, format,
                              from_prefixed.path());
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    const auto tree = files_below(from_plain.path());
    // This compares the relative paths of the files, not their contents. INBOX.Projects.2024 must
    // therefore land where Projects/2024 does, with no INBOX level above it.
    EXPECT_EQ(files_below(from_prefixed.path()), tree) << format;
    // Two empty trees would be equal too, so one known path is checked. It is done for mbox only,
    // where the file is named after the folder and not after a message.
    if (format == "mbox") {
      EXPECT_TRUE(has(tree, "Migration_Export/Projects/2024.mbox")) << ::testing::PrintToString(tree);
    }
  }
}

// Every message of a copy as its source held it: bytes, flags and date.
void expect_same(const std::vector<ServedMessage>& served, const std::vector<StoredCopy>& stored) {
  // The assertion leaves only this helper, not the calling test, but it keeps the loop from
  // reading past the shorter list.
  ASSERT_EQ(served.size(), stored.size());
  for (std::size_t i = 0; i < served.size(); ++i) {
    EXPECT_EQ(served[i].bytes, stored[i].bytes) << i;
    EXPECT_EQ(served[i].flags, stored[i].flags) << i;
    EXPECT_EQ(served[i].internal_date, stored[i].internal_date) << i;
  }
}

// The scripted server as Courier: NAMESPACE (("INBOX." ".")), CREATE only
// below the prefix, bare parents \Noselect.
TEST_F(FolderLayoutCli, AScriptedCourierServerTakesAndGivesTheTree) {
  auto plain = dovecot.add_users({"lcourier", "lcourierdst"});
  seed_tree(plain[0], "", '/', "to courier");
  // INBOX.Archive is not given, only the folder below it, so the server has it as a bare parent.
  AnsweringImapServer courier(courier_layout(
      {{"INBOX", {ServedMessage{make_test_message("courier inbox"), {"\\Seen"}}}},
       {"INBOX.Archive.2023", {ServedMessage{make_test_message("courier archived"), {"\\Flagged"},
                                             "05-May-2023 07:30:00 +0000"}}}}));
  const LoopbackAccount at_courier{"me", "pw", courier.port()};

  ChildResult in = migrate(at_dovecot(plain[0]), at_courier, {"INBOX", "Projects", "Projects/2024"}, kDefaultLabel);
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  // The parameter types fix the order: the scripted server's folder goes first even where, as
  // here, it is the target and Dovecot the source.
  expect_same(courier.folder("INBOX.Zentaro_Migration.INBOX"), read_folder(plain[0], "INBOX"));
  expect_same(courier.folder("INBOX.Zentaro_Migration.Projects"), read_folder(plain[0], "Projects"));
  expect_same(courier.folder("INBOX.Zentaro_Migration.Projects.2024"), read_folder(plain[0], "Projects/2024"));

  ChildResult out = migrate(at_courier, at_dovecot(plain[1]), {"INBOX", "INBOX.Archive", "INBOX.Archive.2023"},
                            kDefaultLabel);
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  // By now the server also holds the folders copied in above. They do not disturb this run, which
  // names its three folders itself.
  expect_same(courier.folder("INBOX.Archive.2023"), read_folder(plain[1], "Zentaro_Migration/Archive/2023"));
  expect_same(courier.folder("INBOX"), read_folder(plain[1], "Zentaro_Migration/INBOX"));
  // The ticked parent is skipped with a notice, and the exit code stays 0.
  EXPECT_NE(out.err.find("Folder INBOX.Archive holds no messages of its own"), std::string::npos) << out.err;
}

// The label's levels on the scripted Courier server and from it, and two
// folders of a "/" server that would meet there kept apart.
TEST_F(FolderLayoutCli, LabelLevelsAndMeetingFoldersOnTheScriptedCourierServer) {
  AnsweringOptions options;
  options.folders = {{"x.y", {ServedMessage{make_test_message("dotted"), {"\\Seen"}}}},
                     {"x_y", {ServedMessage{make_test_message("underscored"), {}}}}};
  AnsweringImapServer source(options);
  AnsweringImapServer courier(courier_layout());
  const LoopbackAccount at_courier{"me", "pw", courier.port()};

  ChildResult in = migrate({"me", "pw", source.port()}, at_courier, {"x.y", "x_y"}, "Lab/x");
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  // Both sides come from scripted servers and have the same type, so they compare directly without
  // expect_same.
  EXPECT_EQ(courier.folder("INBOX.Lab.x.x_y"), source.folder("x.y"));
  EXPECT_EQ(courier.folder("INBOX.Lab.x.x_y (1)"), source.folder("x_y"));
  EXPECT_NE(in.err.find("Folders x.y and x_y would both be copied to INBOX.Lab.x.x_y on the target"),
            std::string::npos)
      << in.err;

  auto target = dovecot.add_user("lcourierlevels");
  // This run reads what the first one wrote, so it needs that one to have succeeded. The prefix
  // goes, and Lab and x remain as levels below the new label: INBOX.Lab.x.x_y becomes
  // Old/2024/Lab/x/x_y.
  ChildResult out = migrate(at_courier, at_dovecot(target), {"INBOX.Lab.x.x_y", "INBOX.Lab.x.x_y (1)"}, "Old/2024");
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  // Compared with the first source and not with the server in between, so a flag or date lost on
  // either leg would show. The underscore stays, although this target could hold the dot.
  expect_same(source.folder("x.y"), read_folder(target, "Old/2024/Lab/x/x_y"));
  expect_same(source.folder("x_y"), read_folder(target, "Old/2024/Lab/x/x_y (1)"));
}

// A Courier account, its bare parent ticked with INBOX, exports the tree
// that the same folders of a Dovecot account give.
TEST_F(FolderLayoutCli, AScriptedCourierAccountExportsTheTreeOfADovecotOne) {
  auto plain = dovecot.add_user("lcouriertree");
  seed_tree(plain, "", '/', "same");
  dovecot.seed(plain, "Archive/2023", std::vector<std::string>{make_test_message("A23 same")});
  std::map<std::string, std::vector<ServedMessage>> served;
  // Maps each folder of the plain account to its name on the prefixed server. INBOX.Archive is
  // left out on purpose, which makes it a bare parent there.
  const std::map<std::string, std::string> courier_names = {
      {"INBOX", "INBOX"}, {"Projects", "INBOX.Projects"}, {"Projects/2024", "INBOX.Projects.2024"},
      {"Archive/2023", "INBOX.Archive.2023"}};
  for (const auto& [name, courier_name] : courier_names) {
    // Flags and dates are copied along with the bytes, so both accounts serve the same messages
    // and a difference in the trees can only come from the layout.
    for (const StoredCopy& m : read_folder(plain, name))
      served[courier_name].push_back(ServedMessage{m.bytes, m.flags, m.internal_date});
  }
  AnsweringImapServer courier(courier_layout(served));
  install.use_built_converter();
  for (const std::string format : {"mbox", "eml"}) {
    TempFolder from_plain, from_courier;
    ChildResult a =
        export_to(at_dovecot(plain), {"INBOX", "Projects", "Projects/2024", "Archive/2023"}, format, from_plain.path());
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    // Five folders are ticked here against four above; the extra one is the bare parent, which
    // must add no file to the tree.
    ChildResult b = export_to({"me", "pw", courier.port()},
                              {"INBOX", "INBOX.Archive", "INBOX.Archive.2023", "INBOX.Projects", "INBOX.Projects.2024"},
                              format, from_courier.path());
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    const auto tree = files_below(from_plain.path());
    EXPECT_EQ(files_below(from_courier.path()), tree) << format;
    if (format == "mbox") {
      // Archive still appears as a directory although the folder itself was not exported.
      EXPECT_TRUE(has(tree, "Migration_Export/Archive/2023.mbox")) << ::testing::PrintToString(tree);
    }
  }
}

}  // namespace
}  // namespace corvane::testing
