// Menu pages: the texts each page draws (through the text trace) in English
// and Chinese, the page geometry in the pixels of the window, GBK-aware
// upper-casing and the glyph coverage of every text the menu can show.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "golden_png.h"
#include "menu/menu_pages.h"
#include "menu/menu_text_trace.h"
#include "menu_fixture.h"
#include "ui/ui_dc.h"

namespace {

// A line of the trace: the page's line number and the text.
struct Drawn {
  int line;
  int align;
  std::string text;
};

class MenuPages : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    trace_ = root_.File("/sim/texts.trace");
    ASSERT_EQ(menu_text_trace_open(trace_.c_str()), 0);
    dc_ = ui_dc_mem_create(6, 896, 644);  // ARGB1555, the window's size
    ASSERT_NE(dc_, nullptr);
    ui_dc_get_attr(dc_)->font = font_;
    ui_dc_get_attr(dc_)->background = 0x00FFFFFF;
    ui_dc_get_attr(dc_)->foreground = white;
  }
  void TearDown() override {
    menu_text_trace_open(nullptr);
    ui_dc_mem_destroy(dc_);
    MenuTest::TearDown();
  }
  // Draws the page (laid out as page 0 of its language lays it out first)
  // and returns the texts drawn, in order.
  std::vector<Drawn> Draw(int page, int row) {
    std::ofstream(trace_, std::ios::trunc).close();
    ui_rect win = {0, 0, 896, 644};
    menu_page_draw(ctx_, dc_, &win, 0, 1);
    std::ofstream(trace_, std::ios::trunc).close();
    menu_page_draw(ctx_, dc_, &win, page, row);
    std::vector<Drawn> out;
    std::ifstream in(trace_);
    std::string l;
    while (std::getline(in, l)) {
      int p, line, x, y, w, h, align;
      unsigned fg;
      char text[128] = {};
      if (sscanf(l.c_str(), "%d, %d, %d, %d, %d, %d, %d, 0x%X, \"%127[^\n]", &p, &line, &x, &y, &w, &h, &align, &fg,
                 text) < 8)
        continue;
      std::string t = text;
      if (!t.empty() && t.back() == '"') t.pop_back();
      out.push_back({line, align, t});
    }
    return out;
  }
  // Only the texts, "line:text".
  std::vector<std::string> Texts(int page, int row) {
    std::vector<std::string> out;
    for (const Drawn& d : Draw(page, row)) out.push_back(std::to_string(d.line) + ":" + d.text);
    return out;
  }
  // The box of the opaque pixels of the window's context.
  ui_rect OpaqueBox() {
    const uint16_t* px = static_cast<const uint16_t*>(ui_dc_mem_get_pixels(dc_));
    ui_rect box = {896, 644, 0, 0};
    for (int y = 0; y < 644; y++)
      for (int x = 0; x < 896; x++)
        if (px[y * 896 + x] & 0x8000) {
          box.x1 = std::min<int16_t>(box.x1, x);
          box.y1 = std::min<int16_t>(box.y1, y);
          box.x2 = std::max<int16_t>(box.x2, x + 1);
          box.y2 = std::max<int16_t>(box.y2, y + 1);
        }
    return box;
  }
  std::string trace_;
  ui_dc* dc_ = nullptr;
};

TEST_F(MenuPages, MainPageInBothLanguages) {
  EXPECT_EQ(Texts(0, 2), (std::vector<std::string>{
                             "0:<MENU>", "1: VIDEO...", "2:sEXPOSURE...", "3: COLOR...", "4: PAN TILT ZOOM...",
                             "5: SYSTEM...", "6: STATUS...", "7: RESTORE DEFAULTS...", "13:[ud]SELECT", "13:[b]EXIT",
                             "13:[OK]NEXT"}));
  Set(CAM_ITEM_LANGUAGE, 1);
  std::vector<std::string> zh = Texts(0, 1);
  ASSERT_EQ(zh.size(), 11u);
  EXPECT_EQ(zh[0], "0:<\xb2\xcb\xb5\xa5>");  // <菜单>
  EXPECT_EQ(zh[1], "1:s\xca\xd3\xc6\xb5\xc9\xe8\xd6\xc3...");  // s视频设置...
  EXPECT_EQ(zh[9], "13:[b]\xcd\xcb\xb3\xf6");  // [b]退出
}

TEST_F(MenuPages, RowsFollowTheModesAndTheHintFollowsPendingChanges) {
  struct Case {
    const char* name;
    int page, row;
    std::vector<std::pair<int, int>> settings;  // {cam_item_index, value}
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"full auto, compensation on",
       2,
       1,
       {{CAM_ITEM_EXPSOSURE_MODE, 0}, {CAM_ITEM_EXPSOSURE_COMP_MODE, 1}},
       {"0:<EXPOSURE>", "1:sMODE", "1:FULL AUTO", "2: EXP-COMP", "2:ON", "3:  LEVEL", "3:0", "4: BLC", "4:OFF",
        "5: ANTI-FLICKER", "5:OFF", "13:[udlr]SELECT", "13:[b]BACK"}},
      {"full auto, compensation off",
       2,
       2,
       {{CAM_ITEM_EXPSOSURE_MODE, 0}, {CAM_ITEM_EXPSOSURE_COMP_MODE, 0}},
       {"0:<EXPOSURE>", "1: MODE", "1:FULL AUTO", "2:sEXP-COMP", "2:OFF", "3: BLC", "3:OFF", "4: ANTI-FLICKER",
        "4:OFF", "13:[udlr]SELECT", "13:[b]BACK"}},
      {"indoor white balance",
       3,
       1,
       {{CAM_ITEM_WHITE_BALANCE_MODE, 1}},
       {"0:<COLOR>", "1:sWB MODE", "1:INDOOR", "2: SATURATION", "2:" + std::string(option_item_get_text(cam_item(ctx_, CAM_ITEM_SATURATION))),
        "3: HUE", "3:" + std::string(option_item_get_text(cam_item(ctx_, CAM_ITEM_HUE))), "13:[udlr]SELECT", "13:[b]BACK"}},
      {"one push row is right-aligned, marker at the left",
       3,
       2,
       {{CAM_ITEM_WHITE_BALANCE_MODE, 3}},
       {"0:<COLOR>", "1: WB MODE", "1:ONE PUSH", "2:  ONE PUSH TRIGGER PRESS OK", "2:s", "3: SATURATION",
        "3:" + std::string(option_item_get_text(cam_item(ctx_, CAM_ITEM_SATURATION))), "4: HUE",
        "4:" + std::string(option_item_get_text(cam_item(ctx_, CAM_ITEM_HUE))), "13:[udlr]SELECT", "13:[b]BACK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto [index, value] : c.settings) Set(index, value);
    EXPECT_EQ(Texts(c.page, c.row), c.expected);
  }
}

TEST_F(MenuPages, SystemHintSitsTwoLinesBelowTheLastRowWhileAChangeIsPending) {
  auto hint_line = [&]() {
    for (const Drawn& d : Draw(5, 1))
      if (d.text == "!PRESS [OK] TO CONFIRM") return d.line;
    return -1;
  };
  menu_rows rows;
  int last = menu_visible_rows(ctx_, 5, &rows);
  EXPECT_EQ(hint_line(), -1);
  ASSERT_EQ(option_item_set_value(cam_item(ctx_, CAM_ITEM_ADDRESS), 3), 0);
  EXPECT_EQ(hint_line(), last + 2);
  option_item_revert(cam_item(ctx_, CAM_ITEM_ADDRESS));
  EXPECT_EQ(hint_line(), -1);
}

TEST_F(MenuPages, StatusIsNeverMarkedAndTheHiddenPagesAreEnglish) {
  for (const Drawn& d : Draw(6, 1)) EXPECT_NE(d.text[0], 's') << d.text;
  Set(CAM_ITEM_LANGUAGE, 1);
  std::vector<std::string> version = Texts(10, 1);
  EXPECT_EQ(version[0], "0:<VERSION INFORMATION>");
  EXPECT_NE(std::find(version.begin(), version.end(), "5:V1.0.0"), version.end());
  // Page 10 lays itself out 28 cells wide whatever the language.
  EXPECT_EQ(menu_get_geometry(ctx_).width, 896);
  // PT SPEED: rows 10..12 on a second screen.
  std::vector<std::string> second = Texts(22, 10);
  EXPECT_EQ(second[1], "1:sACC SPEED-REMOTE");
  EXPECT_EQ(second[7], "13:[udlr]SELECT");
  EXPECT_EQ(Texts(22, 9)[17], "9:sMAX SPEED-PRESET-T");
}

TEST_F(MenuPages, PageAreaIsCentredInTheWindowByLanguage) {
  // English: 28 cells of 32 (the whole width); Chinese: 24 cells, x 64..831.
  // Lines are 46 high: the title in 0..45, the footer in 598..643.
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang);
    Set(CAM_ITEM_LANGUAGE, lang);
    Draw(0, 1);
    ui_rect box = OpaqueBox();
    EXPECT_GE(box.x1, lang ? 64 : 0);
    EXPECT_LE(box.x2, lang ? 832 : 896);
    EXPECT_LT(box.y1, 46);
    EXPECT_GE(box.y2, 598);
    EXPECT_LE(box.y2, 644);
    menu_geometry g = menu_get_geometry(ctx_);
    EXPECT_EQ(g.width, lang ? 768 : 896);
    EXPECT_EQ(g.left, lang ? 64 : 0);
    EXPECT_EQ(g.height, 644);
  }
}

// The few pictures kept: page 0 in both languages and SYSTEM with its hint
// (UPDATE_GOLDEN=1 rewrites them after a deliberate change).
TEST_F(MenuPages, GoldenPictures) {
  Draw(0, 1);
  EXPECT_TRUE(MatchesGolden("menu_page0_en", RgbaFromDc(dc_)));
  ASSERT_EQ(option_item_set_value(cam_item(ctx_, CAM_ITEM_ADDRESS), 3), 0);
  Draw(5, 1);
  EXPECT_TRUE(MatchesGolden("menu_system_hint", RgbaFromDc(dc_)));
  option_item_revert(cam_item(ctx_, CAM_ITEM_ADDRESS));
  Set(CAM_ITEM_LANGUAGE, 1);
  Draw(0, 1);
  EXPECT_TRUE(MatchesGolden("menu_page0_zh", RgbaFromDc(dc_)));
}

TEST(MenuUpper, GbkTrailBytesAreLeftAlone) {
  const std::pair<std::string, std::string> cases[] = {
      {"focus mode:auto", "FOCUS MODE:AUTO"},
      {"\xb2\x61x", "\xb2\x61X"},  // a trail byte in the ASCII letters
      {"a\xca\xd2z", "A\xca\xd2Z"},
      {"end\xb2", "END\xb2"},  // a lead byte at the end
  };
  for (const auto& [in, out] : cases) {
    std::string s = in;
    menu_upper_gbk(s.data());
    EXPECT_EQ(s, out);
  }
}

// The characters of the menu's texts and setting values that the palette
// fonts do not hold (README names them); they draw as blanks.
const std::string kMissing =
    "\xB2\xA5 \xB2\xBF \xB5\xD7 \xB6\xA5 \xBB\xE1 \xBE\xD6 \xBE\xF9 \xC2\xBC \xC6\xD5 \xC9\xFA \xCD\xA8 "
    "\xD1\xA7 \xD1\xEB ";  // 播 部 底 顶 会 局 均 录 普 生 通 学 央

// Every glyph the menu can show, in its labels, titles, fixed texts and the
// value texts of every setting: the characters outside the palette fonts.
TEST_F(MenuPages, GlyphCoverage) {
  std::set<std::string> missing;
  auto check = [&](const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
      if (*p >= 0x81 && p[1] != 0) {
        if (ui_palette_glyph_index_gbk(p[0], p[1]) == 0) missing.insert(std::string(reinterpret_cast<const char*>(p), 2));
        p++;
      } else if (*p != ' ' && *p != '%' && ui_palette_glyph_index(static_cast<uint8_t>(toupper(*p))) == 0) {
        missing.insert(std::string(1, static_cast<char>(*p)));
      }
    }
  };
  menu_for_each_text([](const char* t, void* arg) { (*static_cast<decltype(check)*>(arg))(t); }, &check);
  for (int i = 0; i < CAM_ITEM_COUNT; i++) {
    option_item* item = cam_item(ctx_, i);
    if (item == nullptr || item->kind != OPTION_TBL) continue;
    for (int r = 0; r <= item->last; r++) {
      check(item->rows[r].name);
      if (item->rows[r].gbk != nullptr) check(item->rows[r].gbk);
    }
  }
  std::string list;
  for (const std::string& m : missing) list += m + " ";
  std::cout << "characters outside the menu fonts: " << list << "\n";
  EXPECT_EQ(list, kMissing);
}

}  // namespace
