// The value tables of the camera settings (see cam_option_tables.h).  GBK
// names are written as bytes; the comment shows the text.
#include "src/cam_option_tables.h"

// Each row pairs the value an item stores and hands to the register operations (first field) with
// an English label and an optional second label written as GBK bytes. nullptr in the third field
// means the row has only the English label. An item's range runs over row positions, from 0 to the
// last row, so a row's position and its value need not match.
const option_tbl_row _option_tbl_boolean_mode[2] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "ON", "\xb4\xf2\xbf\xaa"},  // 打开
};
// AUTO sits at position 0 but stores 1, and MANUAL stores 0. Position and value are swapped here,
// so a test for automatic mode has to compare the value with 1.
const option_tbl_row _option_tbl_auto_manual_mode[2] = {
    {1, "AUTO", "\xd7\xd4\xb6\xaf"},  // 自动
    {0, "MANUAL", "\xca\xd6\xb6\xaf"},  // 手动
};
const option_tbl_row _option_tbl_2dnr_level_sony[6] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "1", nullptr},
    {2, "2", nullptr},
    {3, "3", nullptr},
    {4, "4", nullptr},
    {5, "5", nullptr},
};
// Unlike the 2D table above, value 1 here is AUTO and the numbered levels start at value 2. Level
// n is therefore stored as n+1; for example, the row labelled "3" stores 4.
const option_tbl_row _option_tbl_3dnr_level_fbs[6] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "AUTO", "\xd7\xd4\xb6\xaf"},  // 自动
    {2, "1", nullptr},
    {3, "2", nullptr},
    {4, "3", nullptr},
    {5, "4", nullptr},
};
// This is the three-way variant, and the two tables after it keep only OFF and ON. The last of
// them stores ON as 3 rather than 1, so the same ON label carries a different value depending on
// which table an item was built over.
const option_tbl_row _option_tbl_wd_mode[3] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "ON", "\xb4\xf2\xbf\xaa"},  // 打开
    {2, "AUTO", "\xd7\xd4\xb6\xaf"},  // 自动
};
const option_tbl_row _option_tbl_wd_mode_onoff[2] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "ON", "\xb4\xf2\xbf\xaa"},  // 打开
};
const option_tbl_row _option_tbl_wd_mode_onoff_ve[2] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {3, "ON", "\xb4\xf2\xbf\xaa"},  // 打开
};
// Values equal positions from 0 to 10, so the last row is position 10 and a stored value reads
// directly as the level shown.
const option_tbl_row _option_tbl_ldc_level_zc5[11] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "1", nullptr},
    {2, "2", nullptr},
    {3, "3", nullptr},
    {4, "4", nullptr},
    {5, "5", nullptr},
    {6, "6", nullptr},
    {7, "7", nullptr},
    {8, "8", nullptr},
    {9, "9", nullptr},
    {10, "10", nullptr},
};
const option_tbl_row _option_tbl_smart_mode[3] = {
    {0, "ROOM", "\xbb\xe1\xd2\xe9\xb8\xfa\xd7\xd9"},  // 会议跟踪
    {1, "LECTRUE", "\xc2\xbc\xb2\xa5\xb8\xfa\xd7\xd9"},  // 录播跟踪
    {2, "STUDENT", "\xd1\xa7\xc9\xfa\xb8\xfa\xd7\xd9"},  // 学生跟踪
};
// The five exposure modes store values equal to their positions, 0 to 4. The table after this one
// carries the same rows.
const option_tbl_row _option_tbl_exp_mode_sony[5] = {
    {0, "FULL AUTO", "\xd7\xd4\xb6\xaf"},  // 自动
    {1, "MANUAL", "\xca\xd6\xb6\xaf"},  // 手动
    {2, "SHUTTER PRI", "\xbf\xec\xc3\xc5\xd3\xc5\xcf\xc8"},  // 快门优先
    {3, "IRIS PRI", "\xb9\xe2\xc8\xa6\xd3\xc5\xcf\xc8"},  // 光圈优先
    {4, "BRIGHT PRI", "\xc1\xc1\xb6\xc8\xd3\xc5\xcf\xc8"},  // 亮度优先
};
const option_tbl_row _option_tbl_exp_mode_hzk[5] = {
    {0, "FULL AUTO", "\xd7\xd4\xb6\xaf"},  // 自动
    {1, "MANUAL", "\xca\xd6\xb6\xaf"},  // 手动
    {2, "SHUTTER PRI", "\xbf\xec\xc3\xc5\xd3\xc5\xcf\xc8"},  // 快门优先
    {3, "IRIS PRI", "\xb9\xe2\xc8\xa6\xd3\xc5\xcf\xc8"},  // 光圈优先
    {4, "BRIGHT PRI", "\xc1\xc1\xb6\xc8\xd3\xc5\xcf\xc8"},  // 亮度优先
};
// cam_option_adapt_module puts Exposure Mode over this table when ctx->has_iris is clear, passing
// 3 as the last row. IRIS PRI is dropped, but BRIGHT PRI keeps value 4. A stored 4 still means the
// same mode, while its position moves from 4 to 3.
const option_tbl_row _option_tbl_exp_mode_no_iris[4] = {
    {0, "FULL AUTO", "\xd7\xd4\xb6\xaf"},  // 自动
    {1, "MANUAL", "\xca\xd6\xb6\xaf"},  // 手动
    {2, "SHUTTER PRI", "\xbf\xec\xc3\xc5\xd3\xc5\xcf\xc8"},  // 快门优先
    {4, "BRIGHT PRI", "\xc1\xc1\xb6\xc8\xd3\xc5\xcf\xc8"},  // 亮度优先
};
// cam_option_adapt_module takes this table when cam_video_format_is_50hz reports the current Video
// Format value as 50 Hz, and the next table otherwise. Both need 22 rows because that call fixes
// 21 as the last row. Values equal positions, so the 5 it passes in place of 0 when
// ctx->full_shutter is clear leaves 1/25 as the longest exposure here.
const option_tbl_row _option_tbl_shutter_value_sony_50_25[22] = {
    {0, "1/1", nullptr},
    {1, "1/2", nullptr},
    {2, "1/3", nullptr},
    {3, "1/6", nullptr},
    {4, "1/12", nullptr},
    {5, "1/25", nullptr},
    {6, "1/50", nullptr},
    {7, "1/75", nullptr},
    {8, "1/100", nullptr},
    {9, "1/120", nullptr},
    {10, "1/150", nullptr},
    {11, "1/215", nullptr},
    {12, "1/300", nullptr},
    {13, "1/425", nullptr},
    {14, "1/600", nullptr},
    {15, "1/1000", nullptr},
    {16, "1/1250", nullptr},
    {17, "1/1750", nullptr},
    {18, "1/2500", nullptr},
    {19, "1/3500", nullptr},
    {20, "1/6000", nullptr},
    {21, "1/10000", nullptr},
};
// This 60/30 Hz counterpart matches the table above position for position; for example, position 5
// is 1/30 here and 1/25 there. A stored value therefore keeps its position when a Video Format
// change swaps the tables.
const option_tbl_row _option_tbl_shutter_value_sony_60_30[22] = {
    {0, "1/1", nullptr},
    {1, "1/2", nullptr},
    {2, "1/4", nullptr},
    {3, "1/8", nullptr},
    {4, "1/15", nullptr},
    {5, "1/30", nullptr},
    {6, "1/60", nullptr},
    {7, "1/90", nullptr},
    {8, "1/100", nullptr},
    {9, "1/125", nullptr},
    {10, "1/180", nullptr},
    {11, "1/250", nullptr},
    {12, "1/350", nullptr},
    {13, "1/500", nullptr},
    {14, "1/725", nullptr},
    {15, "1/1000", nullptr},
    {16, "1/1500", nullptr},
    {17, "1/2000", nullptr},
    {18, "1/3000", nullptr},
    {19, "1/4000", nullptr},
    {20, "1/6000", nullptr},
    {21, "1/10000", nullptr},
};
// Values jump from 0 to 5, so 1 to 4 never occur. The next table differs only in its last label,
// while the one after stores the same labels with consecutive values 0 to 13. The same F-number is
// a different value per table; F8, for example, is 8 here and 4 in the consecutive one.
const option_tbl_row _option_tbl_iris_value_sony[14] = {
    {0, "CLOSE", "\xb9\xd8\xb1\xd5"},  // 关闭
    {5, "F14", nullptr},
    {6, "F11", nullptr},
    {7, "F9.6", nullptr},
    {8, "F8", nullptr},
    {9, "F6.8", nullptr},
    {10, "F5.6", nullptr},
    {11, "F4.8", nullptr},
    {12, "F4", nullptr},
    {13, "F3.4", nullptr},
    {14, "F2.8", nullptr},
    {15, "F2.4", nullptr},
    {16, "F2", nullptr},
    {17, "F1.6", nullptr},
};
const option_tbl_row _option_tbl_iris_value_sony_es8230[14] = {
    {0, "CLOSE", "\xb9\xd8\xb1\xd5"},  // 关闭
    {5, "F14", nullptr},
    {6, "F11", nullptr},
    {7, "F9.6", nullptr},
    {8, "F8", nullptr},
    {9, "F6.8", nullptr},
    {10, "F5.6", nullptr},
    {11, "F4.8", nullptr},
    {12, "F4", nullptr},
    {13, "F3.4", nullptr},
    {14, "F2.8", nullptr},
    {15, "F2.4", nullptr},
    {16, "F2", nullptr},
    {17, "F1.8", nullptr},
};
const option_tbl_row _option_tbl_iris_value_fbs[14] = {
    {0, "CLOSE", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "F14", nullptr},
    {2, "F11", nullptr},
    {3, "F9.6", nullptr},
    {4, "F8", nullptr},
    {5, "F6.8", nullptr},
    {6, "F5.6", nullptr},
    {7, "F4.8", nullptr},
    {8, "F4", nullptr},
    {9, "F3.4", nullptr},
    {10, "F2.8", nullptr},
    {11, "F2.4", nullptr},
    {12, "F2", nullptr},
    {13, "F1.6", nullptr},
};
// There are sixteen rows with values 0 to 15. The next table has no value 0 and holds 15 rows
// starting at 1. The one after it again uses 0 to 15, but its labels start at "0".
const option_tbl_row _option_tbl_gain_value_sony[16] = {
    {0, "-3", nullptr},
    {1, "0", nullptr},
    {2, "+2", nullptr},
    {3, "+4", nullptr},
    {4, "+6", nullptr},
    {5, "+8", nullptr},
    {6, "+10", nullptr},
    {7, "+12", nullptr},
    {8, "+14", nullptr},
    {9, "+16", nullptr},
    {10, "+18", nullptr},
    {11, "+20", nullptr},
    {12, "+22", nullptr},
    {13, "+24", nullptr},
    {14, "+26", nullptr},
    {15, "+28", nullptr},
};
const option_tbl_row _option_tbl_gain_value_sony_es8230[15] = {
    {1, "0", nullptr},
    {2, "+3", nullptr},
    {3, "+6", nullptr},
    {4, "+9", nullptr},
    {5, "+12", nullptr},
    {6, "+15", nullptr},
    {7, "+18", nullptr},
    {8, "+21", nullptr},
    {9, "+24", nullptr},
    {10, "+27", nullptr},
    {11, "+30", nullptr},
    {12, "+33", nullptr},
    {13, "+36", nullptr},
    {14, "+39", nullptr},
    {15, "+42", nullptr},
};
const option_tbl_row _option_tbl_gain_value_30db[16] = {
    {0, "0", nullptr},
    {1, "+2", nullptr},
    {2, "+4", nullptr},
    {3, "+6", nullptr},
    {4, "+8", nullptr},
    {5, "+10", nullptr},
    {6, "+12", nullptr},
    {7, "+14", nullptr},
    {8, "+16", nullptr},
    {9, "+18", nullptr},
    {10, "+20", nullptr},
    {11, "+22", nullptr},
    {12, "+24", nullptr},
    {13, "+26", nullptr},
    {14, "+28", nullptr},
    {15, "+30", nullptr},
};
// As in the iris tables, values skip from 0 to 5 and then equal their labels. A value from 5 to 31
// reads as its own number, while positions run only from 0 to 27.
const option_tbl_row _option_tbl_bright_value_sony[28] = {
    {0, "0", nullptr},
    {5, "5", nullptr},
    {6, "6", nullptr},
    {7, "7", nullptr},
    {8, "8", nullptr},
    {9, "9", nullptr},
    {10, "10", nullptr},
    {11, "11", nullptr},
    {12, "12", nullptr},
    {13, "13", nullptr},
    {14, "14", nullptr},
    {15, "15", nullptr},
    {16, "16", nullptr},
    {17, "17", nullptr},
    {18, "18", nullptr},
    {19, "19", nullptr},
    {20, "20", nullptr},
    {21, "21", nullptr},
    {22, "22", nullptr},
    {23, "23", nullptr},
    {24, "24", nullptr},
    {25, "25", nullptr},
    {26, "26", nullptr},
    {27, "27", nullptr},
    {28, "28", nullptr},
    {29, "29", nullptr},
    {30, "30", nullptr},
    {31, "31", nullptr},
};
// The fifteen levels are centred on value 7, which shows "0", and each label equals the value
// minus 7. For example, value 10 shows "+3" and value 0 shows "-7".
const option_tbl_row _option_tbl_levels_15[15] = {
    {0, "-7", nullptr},
    {1, "-6", nullptr},
    {2, "-5", nullptr},
    {3, "-4", nullptr},
    {4, "-3", nullptr},
    {5, "-2", nullptr},
    {6, "-1", nullptr},
    {7, "0", nullptr},
    {8, "+1", nullptr},
    {9, "+2", nullptr},
    {10, "+3", nullptr},
    {11, "+4", nullptr},
    {12, "+5", nullptr},
    {13, "+6", nullptr},
    {14, "+7", nullptr},
};
// These rows are the same three as in the table after it, with values equal to positions.
const option_tbl_row _option_tbl_anti_flick_mode[3] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "50HZ", nullptr},
    {2, "60HZ", nullptr},
};
const option_tbl_row _option_tbl_anti_flick_mode_zc5[3] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "50HZ", nullptr},
    {2, "60HZ", nullptr},
};
// Positions and values differ here: ATW is at position 1 but stores 4, ONE PUSH stores 3 and
// INDOOR stores 1. The next table adds SODIUM LAMP and FLUO LAMP with values 8 and 9, leaving 6
// and 7 out.
const option_tbl_row _option_tbl_wb_mode_sony[6] = {
    {0, "AUTO", "\xd7\xd4\xb6\xaf"},  // 自动
    {4, "ATW", "\xd7\xd4\xb6\xaf\xb8\xfa\xd7\xd9"},  // 自动跟踪
    {3, "ONE PUSH", "\xd2\xbb\xbc\xfc\xb4\xa5\xb7\xa2"},  // 一键触发
    {1, "INDOOR", "\xca\xd2\xc4\xda"},  // 室内
    {2, "OUTDOOR", "\xca\xd2\xcd\xe2"},  // 室外
    {5, "MANUAL", "\xca\xd6\xb6\xaf"},  // 手动
};
const option_tbl_row _option_tbl_wb_mode_fbs[8] = {
    {0, "AUTO", "\xd7\xd4\xb6\xaf"},  // 自动
    {4, "ATW", "\xd7\xd4\xb6\xaf\xb8\xfa\xd7\xd9"},  // 自动跟踪
    {3, "ONE PUSH", "\xd2\xbb\xbc\xfc\xb4\xa5\xb7\xa2"},  // 一键触发
    {1, "INDOOR", "\xca\xd2\xc4\xda"},  // 室内
    {2, "OUTDOOR", "\xca\xd2\xcd\xe2"},  // 室外
    {5, "MANUAL", "\xca\xd6\xb6\xaf"},  // 手动
    {8, "SODIUM LAMP", "\xc4\xc6\xb5\xc6"},  // 钠灯
    {9, "FLUO LAMP", "\xc8\xd5\xb9\xe2\xb5\xc6"},  // 日光灯
};
// Value n from 1 to 9 carries the label PRESETn, and HOME is 0. HOME is the only row without a
// second label.
const option_tbl_row _option_tbl_powerup_action[10] = {
    {0, "HOME", nullptr},
    {1, "PRESET1", "\xd4\xa4\xd6\xc3\xb5\xe3" "1"},  // 预置点1
    {2, "PRESET2", "\xd4\xa4\xd6\xc3\xb5\xe3" "2"},  // 预置点2
    {3, "PRESET3", "\xd4\xa4\xd6\xc3\xb5\xe3" "3"},  // 预置点3
    {4, "PRESET4", "\xd4\xa4\xd6\xc3\xb5\xe3" "4"},  // 预置点4
    {5, "PRESET5", "\xd4\xa4\xd6\xc3\xb5\xe3" "5"},  // 预置点5
    {6, "PRESET6", "\xd4\xa4\xd6\xc3\xb5\xe3" "6"},  // 预置点6
    {7, "PRESET7", "\xd4\xa4\xd6\xc3\xb5\xe3" "7"},  // 预置点7
    {8, "PRESET8", "\xd4\xa4\xd6\xc3\xb5\xe3" "8"},  // 预置点8
    {9, "PRESET9", "\xd4\xa4\xd6\xc3\xb5\xe3" "9"},  // 预置点9
};
// Values equal positions, 0 to 2.
const option_tbl_row _option_tbl_protocol[3] = {
    {0, "VISCA", nullptr},
    {1, "PELCO-D", nullptr},
    {2, "PELCO-P", nullptr},
};
// Values run 1, 2, 3 and 5, skipping 4, so 38400 sits at position 3 while storing 5.
const option_tbl_row _option_tbl_baudrate[4] = {
    {1, "2400", nullptr},
    {2, "4800", nullptr},
    {3, "9600", nullptr},
    {5, "38400", nullptr},
};
const option_tbl_row _option_tbl_mount_mode[2] = {
    {0, "STAND", "\xd5\xfd\xd7\xb0"},  // 正装
    {1, "CEILING", "\xb5\xb9\xd7\xb0"},  // 倒装
};
// cam_video_format_is_50hz reads this value, and here 2, 5, 8 and 11 are the 50 Hz and 25 Hz rows.
// A new row needs a value that function classifies correctly. Values are not in order (3 follows
// 8), and the default 8 that cam_option_init passes is the row value of 1080P25.
const option_tbl_row _option_tbl_video_format[8] = {
    {0, "1080P60", nullptr},
    {2, "1080P50", nullptr},
    {6, "1080P30", nullptr},
    {8, "1080P25", nullptr},
    {3, "1080I60", nullptr},
    {5, "1080I50", nullptr},
    {9, "720P60", nullptr},
    {11, "720P50", nullptr},
};
const option_tbl_row _option_tbl_video_format_4kp30[8] = {
    {0, "1080P60", nullptr},
    {2, "1080P50", nullptr},
    {6, "1080P30", nullptr},
    {8, "1080P25", nullptr},
    {3, "1080I60", nullptr},
    {5, "1080I50", nullptr},
    {9, "720P60", nullptr},
    {11, "720P50", nullptr},
};
// cam_option_init checks this table's marker file after the 4kp30 one, so when both files exist
// this table is the one left in place.
const option_tbl_row _option_tbl_video_format_4kp60[8] = {
    {0, "1080P60", nullptr},
    {2, "1080P50", nullptr},
    {6, "1080P30", nullptr},
    {8, "1080P25", nullptr},
    {3, "1080I60", nullptr},
    {5, "1080I50", nullptr},
    {9, "720P60", nullptr},
    {11, "720P50", nullptr},
};
// Values start at 1 with no 0, so position 0 stores 1 and position 1 stores 2.
const option_tbl_row _option_tbl_rs422_port_mode[2] = {
    {1, "HALF-DUPLEX-1", "\xb0\xeb\xcb\xab\xb9\xa4-1"},  // 半双工-1
    {2, "HALF-DUPLEX-2", "\xb0\xeb\xcb\xab\xb9\xa4-2"},  // 半双工-2
};
const option_tbl_row _option_tbl_language[2] = {
    {0, "ENGLISH", "\xd3\xa2\xce\xc4"},  // 英文
    {1, "CHINESE", "\xd6\xd0\xce\xc4"},  // 中文
};
// Value 1 is absent, so positions 1 to 4 store 2 to 5, and only PRX keeps equal position and
// value.
const option_tbl_row _option_tbl_series[5] = {
    {0, "PRX", nullptr},
    {2, "TLW", nullptr},
    {3, "Q45", nullptr},
    {4, "WZ3", nullptr},
    {5, "WZ850", nullptr},
};
// Values mostly follow positions, but position 4 stores 17 and values 4 and 5 are absent. From
// position 5 on, each value is its position plus one; for example, position 9 stores 10.
const option_tbl_row _option_tbl_module[10] = {
    {0, "M4117", nullptr},
    {1, "M5218", nullptr},
    {2, "M3619", nullptr},
    {3, "M4116", nullptr},
    {17, "M6318", nullptr},
    {6, "R4118", nullptr},
    {7, "V4118", nullptr},
    {8, "V6318", nullptr},
    {9, "V3618", nullptr},
    {10, "V7418", nullptr},
};
const option_tbl_row _option_tbl_test_mode[4] = {
    {0, "OFF", nullptr},
    {1, "TEST-1", nullptr},
    {2, "TEST-2", nullptr},
    {3, "TEST-3", nullptr},
};
// Values fall from 15 to 1 as positions rise, so position 0 stores 15. The next two tables also
// descend, the one after them ascends from 0, and the last is sparse, ending with AUTO at value
// 21.
const option_tbl_row _option_tbl_focus_near_limit_sony[15] = {
    {15, "1CM", nullptr},
    {14, "8CM", nullptr},
    {13, "30CM", nullptr},
    {12, "1.0M", nullptr},
    {11, "1.23M", nullptr},
    {10, "1.5M", nullptr},
    {9, "1.85M", nullptr},
    {8, "2.3M", nullptr},
    {7, "2.9M", nullptr},
    {6, "3.7M", nullptr},
    {5, "4.9M", nullptr},
    {4, "7.0M", nullptr},
    {3, "11.0M", nullptr},
    {2, "25.0M", nullptr},
    {1, "OVER INF", nullptr},
};
const option_tbl_row _option_tbl_focus_near_limit_sony_es8320[14] = {
    {14, "1CM", nullptr},
    {13, "6CM", nullptr},
    {12, "15CM", nullptr},
    {11, "30CM", nullptr},
    {10, "50CM", nullptr},
    {9, "1M", nullptr},
    {8, "1.5M", nullptr},
    {7, "1.7M", nullptr},
    {6, "2M", nullptr},
    {5, "2.5M", nullptr},
    {4, "3.3M", nullptr},
    {3, "5M", nullptr},
    {2, "10M", nullptr},
    {1, "OVER INF", nullptr},
};
const option_tbl_row _option_tbl_focus_near_limit_hkz[5] = {
    {5, "50CM", nullptr},
    {4, "1M", nullptr},
    {3, "3M", nullptr},
    {2, "6M", nullptr},
    {1, "10M", nullptr},
};
const option_tbl_row _option_tbl_focus_near_limit_fbs_2001[5] = {
    {0, "1.5M", nullptr},
    {1, "2M", nullptr},
    {2, "3M", nullptr},
    {3, "6M", nullptr},
    {4, "10M", nullptr},
};
const option_tbl_row _option_tbl_focus_near_limit_level5[5] = {
    {4, "10CM", nullptr},
    {6, "50CM", nullptr},
    {8, "1M", nullptr},
    {9, "1.5M", nullptr},
    {21, "AUTO", nullptr},
};
// The next table adds HIGH at value 2 after LOW, so its first two rows match this one exactly.
const option_tbl_row _option_tbl_af_sensitivity_sony[2] = {
    {0, "NORMAL", "\xc6\xd5\xcd\xa8"},  // 普通
    {1, "LOW", "\xb5\xcd"},  // 低
};
const option_tbl_row _option_tbl_af_sensitivity_fbs[3] = {
    {0, "NORMAL", "\xc6\xd5\xcd\xa8"},  // 普通
    {1, "LOW", "\xb5\xcd"},  // 低
    {2, "HIGH", "\xb8\xdf"},  // 高
};
// ZOOM TRIG stores 2 and value 1 is absent, so position 1 holds value 2.
const option_tbl_row _option_tbl_af_mode_sony[2] = {
    {0, "NORMAL", "\xc6\xd5\xcd\xa8"},  // 普通
    {2, "ZOOM TRIG", "\xb1\xe4\xbd\xb9\xb4\xa5\xb7\xa2"},  // 变焦触发
};
const option_tbl_row _option_tbl_af_movement_mode_fbs[3] = {
    {0, "OFF", "\xb9\xd8\xb1\xd5"},  // 关闭
    {1, "MODE1", "\xc4\xa3\xca\xbd" "1"},  // 模式1
    {2, "MODE2", "\xc4\xa3\xca\xbd" "2"},  // 模式2
};
// Value 1 is absent here, while the next table uses 0 to 3 in order. CENTER is therefore 2 in this
// table and 1 in the next, although the labels match.
const option_tbl_row _option_tbl_af_area[4] = {
    {0, "GLOBAL", "\xc8\xab\xbe\xd6"},  // 全局
    {2, "CENTER", "\xd6\xd0\xd1\xeb"},  // 中央
    {3, "BUTTON", "\xb5\xd7\xb2\xbf"},  // 底部
    {4, "TOP", "\xb6\xa5\xb2\xbf"},  // 顶部
};
const option_tbl_row _option_tbl_ae_area[4] = {
    {0, "AVERAGE", "\xc6\xbd\xbe\xf9"},  // 平均
    {1, "CENTER", "\xd6\xd0\xd1\xeb"},  // 中央
    {2, "BUTTON", "\xb5\xd7\xb2\xbf"},  // 底部
    {3, "TOP", "\xb6\xa5\xb2\xbf"},  // 顶部
};
// NEG stores 1 but is listed after BW, which stores 2, so position and value differ for both rows.
const option_tbl_row _option_tbl_effect_mode[3] = {
    {0, "OFF", nullptr},
    {2, "BW", nullptr},
    {1, "NEG", nullptr},
};
// COMBINE comes first but stores 1, and SEPARATE stores 0.
const option_tbl_row _option_tbl_dzoom_combine_mode[2] = {
    {1, "COMBINE", nullptr},
    {0, "SEPARATE", nullptr},
};
// There is no value 0; values 1 to 10 show ten times the value after a percent sign, so value 3
// shows "%30".
const option_tbl_row _option_tbl_pt_current_scale[10] = {
    {1, "%10", nullptr},
    {2, "%20", nullptr},
    {3, "%30", nullptr},
    {4, "%40", nullptr},
    {5, "%50", nullptr},
    {6, "%60", nullptr},
    {7, "%70", nullptr},
    {8, "%80", nullptr},
    {9, "%90", nullptr},
    {10, "%100", nullptr},
};
