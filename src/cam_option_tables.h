// The value tables of the camera settings: rows of {value, English name,
// GBK name}.  Exported: the menu shows the names, the settings catalogue
// builds its table items over them.  Some exist only for camera modules
// whose image sets this camera does not create; they are kept as data.
#pragma once
#include "src/option.h"

// Each declaration carries its row count, so a user can take sizeof(table) /
// sizeof(option_tbl_row) as the number of rows. The definition must give the same bound, or the
// two declarations conflict and the build fails.
extern const option_tbl_row _option_tbl_boolean_mode[2];
extern const option_tbl_row _option_tbl_auto_manual_mode[2];
extern const option_tbl_row _option_tbl_2dnr_level_sony[6];
extern const option_tbl_row _option_tbl_3dnr_level_fbs[6];
extern const option_tbl_row _option_tbl_wd_mode[3];
extern const option_tbl_row _option_tbl_wd_mode_onoff[2];
extern const option_tbl_row _option_tbl_wd_mode_onoff_ve[2];
extern const option_tbl_row _option_tbl_ldc_level_zc5[11];
extern const option_tbl_row _option_tbl_smart_mode[3];
extern const option_tbl_row _option_tbl_exp_mode_sony[5];
extern const option_tbl_row _option_tbl_exp_mode_hzk[5];
extern const option_tbl_row _option_tbl_exp_mode_no_iris[4];
// This table and the one below both have 22 rows, so an index that is valid in one stays within
// bounds when the other is used in its place.
extern const option_tbl_row _option_tbl_shutter_value_sony_50_25[22];
extern const option_tbl_row _option_tbl_shutter_value_sony_60_30[22];
extern const option_tbl_row _option_tbl_iris_value_sony[14];
extern const option_tbl_row _option_tbl_iris_value_sony_es8230[14];
extern const option_tbl_row _option_tbl_iris_value_fbs[14];
// This table has 16 rows and the es8230 table below has 15. An index must be checked against the
// table actually in use.
extern const option_tbl_row _option_tbl_gain_value_sony[16];
extern const option_tbl_row _option_tbl_gain_value_sony_es8230[15];
extern const option_tbl_row _option_tbl_gain_value_30db[16];
extern const option_tbl_row _option_tbl_bright_value_sony[28];
// There are 15 rows, one for each level, matching the count in the name.
extern const option_tbl_row _option_tbl_levels_15[15];
extern const option_tbl_row _option_tbl_anti_flick_mode[3];
extern const option_tbl_row _option_tbl_anti_flick_mode_zc5[3];
extern const option_tbl_row _option_tbl_wb_mode_sony[6];
extern const option_tbl_row _option_tbl_wb_mode_fbs[8];
extern const option_tbl_row _option_tbl_powerup_action[10];
extern const option_tbl_row _option_tbl_protocol[3];
extern const option_tbl_row _option_tbl_baudrate[4];
extern const option_tbl_row _option_tbl_mount_mode[2];
// This table and the 4kp30 and 4kp60 tables all have 8 rows, so a row index carries over between
// them.
extern const option_tbl_row _option_tbl_video_format[8];
extern const option_tbl_row _option_tbl_video_format_4kp30[8];
extern const option_tbl_row _option_tbl_video_format_4kp60[8];
extern const option_tbl_row _option_tbl_rs422_port_mode[2];
extern const option_tbl_row _option_tbl_language[2];
extern const option_tbl_row _option_tbl_series[5];
extern const option_tbl_row _option_tbl_module[10];
extern const option_tbl_row _option_tbl_test_mode[4];
// This table has 15 rows and the es8320 table below has 14. The other near-limit tables have 5
// rows each, so an index must be checked against the table in use.
extern const option_tbl_row _option_tbl_focus_near_limit_sony[15];
extern const option_tbl_row _option_tbl_focus_near_limit_sony_es8320[14];
extern const option_tbl_row _option_tbl_focus_near_limit_hkz[5];
extern const option_tbl_row _option_tbl_focus_near_limit_fbs_2001[5];
extern const option_tbl_row _option_tbl_focus_near_limit_level5[5];
extern const option_tbl_row _option_tbl_af_sensitivity_sony[2];
extern const option_tbl_row _option_tbl_af_sensitivity_fbs[3];
extern const option_tbl_row _option_tbl_af_mode_sony[2];
extern const option_tbl_row _option_tbl_af_movement_mode_fbs[3];
extern const option_tbl_row _option_tbl_af_area[4];
extern const option_tbl_row _option_tbl_ae_area[4];
extern const option_tbl_row _option_tbl_effect_mode[3];
extern const option_tbl_row _option_tbl_dzoom_combine_mode[2];
extern const option_tbl_row _option_tbl_pt_current_scale[10];
