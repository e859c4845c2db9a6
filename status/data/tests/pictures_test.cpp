// The picture generator: its sets are sound; the validator rejects the
// faults it is there for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status/data/pictures.h"

namespace {

using qzpicture::Canvas;
using qzpicture::Kind;
using qzpicture::Picture;

bool HasFault(const std::vector<std::string>& faults, const std::string& part) {
  for (const std::string& f : faults) {
    if (f.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(Pictures, TheInkwatchSetIsSound) {
  std::vector<Picture> set = qzpicture::PictureSet("inkwatch");
  EXPECT_EQ(qzpicture::ValidateSet("inkwatch", set), std::vector<std::string>());
}

// portcourier's set: its class icon 101, and the validator asks for it.
TEST(Pictures, ThePortcourierSetHoldsItsClassIcon) {
  std::vector<Picture> set = qzpicture::PictureSet("portcourier");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].id, 101);
  EXPECT_EQ(set[0].kind, Kind::kIcon);
  EXPECT_EQ(qzpicture::ValidateSet("portcourier", set), std::vector<std::string>());
  EXPECT_TRUE(HasFault(qzpicture::ValidateSet("portcourier", {}), "portcourier 101: missing"));
}

// A 4 x 4 picture over a mask whose left column is white (the surround).
std::vector<Picture> MaskedPair(uint32_t surround, uint32_t maskShape) {
  Picture mask;
  mask.id = 2;
  mask.kind = Kind::kMask;
  mask.what = "mask";
  mask.image = Canvas(4, 4, maskShape);
  for (int y = 0; y < 4; ++y) mask.image.Set(0, y, qzpicture::kWhite);
  Picture picture;
  picture.id = 1;
  picture.what = "picture";
  picture.image = Canvas(4, 4, 0x123456);
  for (int y = 0; y < 4; ++y) picture.image.Set(0, y, surround);
  picture.maskId = 2;
  return {picture, mask};
}

TEST(Pictures, TheValidatorRejectsAPictureWithANonBlackSurround) {
  EXPECT_EQ(qzpicture::ValidateSet("test", MaskedPair(qzpicture::kBlack, qzpicture::kBlack)),
            std::vector<std::string>());
  EXPECT_TRUE(HasFault(qzpicture::ValidateSet("test", MaskedPair(0x010101, qzpicture::kBlack)),
                       "test 1 (picture): its surround is not black"));
}

TEST(Pictures, TheValidatorRejectsAMaskThatIsNotBlackOnWhite) {
  EXPECT_TRUE(HasFault(qzpicture::ValidateSet("test", MaskedPair(qzpicture::kBlack, 0x808080)),
                       "test 2 (mask): a mask must be black on white"));
}

TEST(Pictures, TheValidatorNamesAMissingIdAndAMissingMask) {
  std::vector<Picture> set = qzpicture::PictureSet("inkwatch");
  set.erase(set.begin());  // 1051
  EXPECT_TRUE(HasFault(qzpicture::ValidateSet("inkwatch", set), "inkwatch 1051: missing"));
  std::vector<Picture> pair = MaskedPair(qzpicture::kBlack, qzpicture::kBlack);
  pair.pop_back();
  EXPECT_TRUE(HasFault(qzpicture::ValidateSet("test", pair), "its mask 2 is missing"));
}

TEST(Pictures, FilesCarryTheirPixels) {
  Canvas c(3, 2, 0x112233);
  c.Set(0, 0, 0xAABBCC);
  std::vector<uint8_t> bmp = qzpicture::BmpFile(c);
  // 14-byte file header, 40-byte information header, rows of 12 bytes
  // (9 padded to 12) bottom-up: the top-left pixel starts the second row.
  ASSERT_EQ(bmp.size(), 14u + 40u + 24u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[14 + 4], 3);
  EXPECT_EQ(bmp[14 + 8], 2);
  EXPECT_EQ(bmp[14 + 14], 24);
  EXPECT_EQ(bmp[54 + 12], 0xCC);
  EXPECT_EQ(bmp[54 + 13], 0xBB);
  EXPECT_EQ(bmp[54 + 14], 0xAA);
  EXPECT_EQ(bmp[54], 0x33);
}

}  // namespace
