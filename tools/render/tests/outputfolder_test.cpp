// The output folder's temporary files take no existing name and follow no
// link; the commit names the pictures over whatever held their names but a
// folder, and removes the stale pictures it is given, regular files only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "testsupport/root.h"
#include "tools/render/outputfolder.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Names drawn from a list, in order, so that a test knows them beforehand.
render::OutputFolder::NameSource Drawn(std::vector<std::string> names) {
  auto next = std::make_shared<size_t>(0);
  return [names, next] { return *next < names.size() ? names[(*next)++] : std::string("ffffffffffffffff"); };
}

TEST(OutputFolder, TemporariesTakeNoExistingNameNorFollowALink) {
  testsupport::TempRoot root("outputfolder");
  const std::string out = root.path() + "/out";
  const std::string victim = root.path() + "/victim.txt";
  std::ofstream(victim) << "outside";
  fs::create_directories(out);
  // The first two names drawn are taken: a link to the outside file, and a
  // file of someone else's.
  fs::create_symlink(victim, out + "/.render-aaaa-preview.png.part");
  std::ofstream(out + "/.render-bbbb-preview.png.part") << "theirs";
  render::OutputFolder folder(Drawn({"aaaa", "bbbb", "cccc"}));
  std::string error;
  ASSERT_TRUE(folder.Open(out, &error)) << error;
  const int fd = folder.Create("preview.png", &error);
  ASSERT_GE(fd, 0) << error;
  Write(fd, "new picture");
  EXPECT_EQ(Read(victim), "outside");
  EXPECT_EQ(Read(out + "/.render-bbbb-preview.png.part"), "theirs");
  EXPECT_EQ(Read(out + "/.render-cccc-preview.png.part"), "new picture");
  // preview.png was a link to the outside file: the picture takes the name
  // itself.
  fs::create_symlink(victim, out + "/preview.png");
  ASSERT_TRUE(folder.Commit({"preview.png"}, &error)) << error;
  EXPECT_FALSE(fs::is_symlink(out + "/preview.png"));
  EXPECT_EQ(Read(out + "/preview.png"), "new picture");
  EXPECT_EQ(Read(victim), "outside");
  EXPECT_EQ(Names(out),
            (std::set<std::string>{"preview.png", ".render-aaaa-preview.png.part", ".render-bbbb-preview.png.part"}));
  // A folder where every name drawn is taken: refused, naming why.
  std::ofstream(out + "/.render-ffffffffffffffff-x.png.part") << "theirs";
  render::OutputFolder full(Drawn({}));
  ASSERT_TRUE(full.Open(out, &error)) << error;
  EXPECT_EQ(full.Create("x.png", &error), -1);
  EXPECT_NE(error.find("every name drawn was taken"), std::string::npos) << error;
}

TEST(OutputFolder, CommitNamesThePicturesAndRemovesOnlyStaleRegularFiles) {
  testsupport::TempRoot root("outputfolder");
  const std::string out = root.path() + "/a/b/out";  // the parents are made too
  std::string error;
  {
    render::OutputFolder folder;
    ASSERT_TRUE(folder.Open(out, &error)) << error;
    Write(folder.Create("dots-black.png", &error), "black");
    Write(folder.Create("preview.png", &error), "preview");
    std::ofstream(out + "/dots-cyan.png") << "old cyan";
    fs::create_symlink("/etc/hostname", out + "/dots-yellow.png");  // not a picture of ours
    fs::create_directory(out + "/ink-cyan.png");
    std::ofstream(out + "/notes.txt") << "mine";
    ASSERT_TRUE(
        folder.Commit({"preview.png", "dots-black.png", "dots-cyan.png", "dots-yellow.png", "ink-cyan.png"}, &error))
        << error;
    EXPECT_EQ(folder.removed(), std::vector<std::string>{"dots-cyan.png"});
  }
  EXPECT_EQ(Names(out),
            (std::set<std::string>{"dots-black.png", "preview.png", "dots-yellow.png", "ink-cyan.png", "notes.txt"}));
  EXPECT_EQ(Read(out + "/dots-black.png"), "black");
  // A picture whose name a folder holds: refused before any picture is
  // named, and the temporaries go.
  render::OutputFolder folder;
  ASSERT_TRUE(folder.Open(out, &error)) << error;
  Write(folder.Create("preview.png", &error), "newer preview");
  Write(folder.Create("ink-cyan.png", &error), "cyan");
  EXPECT_FALSE(folder.Commit({"preview.png", "ink-cyan.png"}, &error));
  EXPECT_EQ(error, "cannot name the picture " + out + "/ink-cyan.png: a folder has that name");
  EXPECT_EQ(Read(out + "/preview.png"), "preview");
  EXPECT_EQ(Names(out),
            (std::set<std::string>{"dots-black.png", "preview.png", "dots-yellow.png", "ink-cyan.png", "notes.txt"}));
  // A file where the folder should be.
  render::OutputFolder onFile;
  EXPECT_FALSE(onFile.Open(out + "/notes.txt", &error));
  EXPECT_NE(error.find("cannot make the folder " + out + "/notes.txt"), std::string::npos) << error;
}

}  // namespace
