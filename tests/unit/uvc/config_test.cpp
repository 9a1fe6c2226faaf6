// Configuration service of the gadget: defaults, number notations, path limit.
#include <gtest/gtest.h>

#include <string>

#include "test_root.h"
#include "uvc/uvc_config.h"

namespace {

class UvcConfigTest : public RootedTest {
 protected:
  // The service is process-wide, so releasing it after each test is what lets a later test start
  // with no service at all, as the first read in PathLimitAndMissingService needs.
  void TearDown() override { config_svc_release(); }
  std::string Conf() const { return root_.Path() + "/uvc_app.conf"; }
};

TEST_F(UvcConfigTest, MissingFileGivesEveryDefaultWithOneLinePerRead) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, create_config_svc(Conf().c_str()));
  EXPECT_EQ(1843200, get_config_value("uvc:imagesize", 1843200));
  EXPECT_EQ(6, get_config_value("uvc:cache_count", 6));
  EXPECT_EQ(1843200, get_config_value("uvc:bulksize", 1843200));
  EXPECT_EQ(0, config_svc_is_multi_payload());
  std::string err = testing::internal::GetCapturedStderr();
  std::string line = "open config file failuer[" + Conf() + "], returen default value:";
  EXPECT_NE(std::string::npos, err.find(line + "0\n"));
  EXPECT_NE(std::string::npos, err.find(line + "6\n"));
  size_t n = 0;
  for (size_t p = 0; (p = err.find("open config file failuer", p)) != std::string::npos; ++p) ++n;
  EXPECT_EQ(4u, n);  // creation reads is_multi_payload, then three reads
  // Only the service's own message appears; the parser library prints nothing about the missing
  // file.
  EXPECT_EQ(std::string::npos, err.find("iniparser"));
}

TEST_F(UvcConfigTest, ValuesTakeBaseDetectionAndKeysIgnoreCase) {
  // Numbers are read with their base taken from the text: "0x3" is hex and gives 3, "010" is octal
  // and gives 8. The section "[UVC]" and the key "ImageSize" still answer "uvc:imagesize".
  root_.Write("/uvc_app.conf", "[stream]\nis_multi_payload = 1\n[UVC]\ncache_count = 0x3\nImageSize = 010\n");
  ASSERT_EQ(0, create_config_svc(Conf().c_str()));
  EXPECT_EQ(1, config_svc_is_multi_payload());
  EXPECT_EQ(3, get_config_value("uvc:cache_count", 6));
  EXPECT_EQ(8, get_config_value("uvc:imagesize", 1843200));
  EXPECT_EQ(1843200, get_config_value("uvc:bulksize", 1843200));  // absent key
  // Read anew each time: a changed file is seen.
  root_.Write("/uvc_app.conf", "[uvc]\ncache_count = 4\n");
  EXPECT_EQ(4, get_config_value("uvc:cache_count", 6));
}

TEST_F(UvcConfigTest, PathLimitAndMissingService) {
  EXPECT_EQ(7, get_config_value("uvc:cache_count", 7));  // no service
  EXPECT_EQ(-1, create_config_svc(nullptr));
  // Creation needs only the path, not the file: a 254-character path is accepted even though no
  // such file exists.
  EXPECT_EQ(0, create_config_svc(std::string(254, 'a').c_str()));
  // A null key falls back to the default, as a missing key does.
  EXPECT_EQ(5, get_config_value(nullptr, 5));
  testing::internal::CaptureStderr();
  // At 255 characters the path is refused before any service is made.
  EXPECT_EQ(-1, create_config_svc(std::string(255, 'a').c_str()));
  EXPECT_EQ("config path is too length\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(9, get_config_value("uvc:cache_count", 9));  // the earlier service was replaced
}

}  // namespace
