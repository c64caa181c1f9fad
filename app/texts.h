#pragma once
// The program's fixed texts: captions, prompts and messages, as the user sees them.

#include <array>
#include <string>
#include <string_view>

namespace dorrin::text {

inline constexpr char kWindowTitle[] = "iPhone12|Mini|Pro|ProMax";
inline constexpr char kInstructions[] =
    "1.首次运行请先获取Apple注册码，确保能正确打开网页\n"
    "2.选择门店和型号，点击添加按钮\n"
    "3.点击开始\n"
    "4.匹配到之后会直接进入门店预购页面，输入注册码选择预约时间即可";
inline constexpr char kSelectOne[] = "(Select one)";
inline constexpr char kQuantityPlaceholder[] = "预约台数";
inline constexpr char kStatusCaption[] = "状态: ";

// What each drop-down asks for, as a screen reader tells it.
inline constexpr char kStorePurpose[] = "门店";
inline constexpr char kModelPurpose[] = "型号";
inline constexpr char kQuantityPurpose[] = "预约台数";

// Button captions.
inline constexpr char kAdd[] = "添加";
inline constexpr char kClear[] = "清空";
inline constexpr char kStart[] = "开始";
inline constexpr char kPause[] = "暂停";
inline constexpr char kExit[] = "退出";
// One per model family, in the order of the catalogue's model keys.
inline constexpr std::array<const char*, 4> kCodeButtons = {"12mini注册码", "12注册码",
                                                            "12Pro注册码", "ProMax注册码"};

// States shown beside the status caption.
inline constexpr char kPaused[] = "暂停";
inline constexpr char kListening[] = "监听中";

// Notices.
inline constexpr char kChooseStoreAndModel[] = "请选择门店和型号";
inline constexpr char kAddWatchesFirst[] = "请添加要监听的门店和型号";
inline constexpr char kNoStockAnywhere[] = "所有门店无货，无法前往注册码页面";

inline std::string matchMessage(std::string_view watchLabel) {
  return "已匹配到: " + std::string(watchLabel) + ", 暂停监听";
}

// The link is shown so that the user can open it by hand.
inline std::string browserFailedMessage(std::string_view link) {
  return "打开网页失败，请自行手动操作\n" + std::string(link);
}

// One line of the monitor's report: no blank between the label and 无货.
inline void appendOutOfStockLine(std::string& report, std::string_view passStamp,
                                 std::string_view watchLabel) {
  report.append(passStamp).append(" ").append(watchLabel).append("无货\n");
}

}  // namespace dorrin::text
