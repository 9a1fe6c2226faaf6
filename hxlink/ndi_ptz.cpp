/*
 * Turns XML metadata from NDI receivers into PTZ commands queued for ptzd. send_ptz stamps the
 * channel into the shared parameter record, then polls the sender for metadata without waiting and
 * hands each message to HandlePtzMetadata. HandlePtzMetadata parses a NUL-terminated copy with
 * rapidxml and matches the root element's name, ignoring case, against the known names. It then
 * fills a copy of sPtzParam from that element's attributes, so fields a message does not carry
 * keep their last values. Only a message whose values are all numbers and that maps to a command
 * type replaces sPtzParam and ePtzCmd and is sent.
 */
#include "hxlink/ndi_ptz.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <rapidxml/rapidxml.hpp>
#include <vector>

#include "hxlink/hxlink_sender.h"

int ePtzCmd = 255;
_EPTZ_CONTROL_SPARAM_S_ sPtzParam = {};

namespace {

enum PtzElement {
  kZoom,
  kZoomSpeed,
  kPanTiltSpeed,
  kPanTilt,
  kStorePreset,
  kRecallPreset,
  kFocusSpeed,
  kFlip,
  kWhiteBalance,
  kExposure,
  kElementCount,
};

const char* const kElementNames[kElementCount] = {
    "ntk_ptz_zoom",         "ntk_ptz_zoom_speed",    "ntk_ptz_pan_tilt_speed", "ntk_ptz_pan_tilt",
    "ntk_ptz_store_preset", "ntk_ptz_recall_preset", "ntk_ptz_focus_speed",    "ntk_ptz_flip",
    "ntk_ptz_white_balance", "ntk_ptz_exposure",
};

// The length check keeps ntk_ptz_zoom from matching a prefix of ntk_ptz_zoom_speed, and the longer
// name from matching the shorter one; -1 when no name matches.
int FindElement(const rapidxml::xml_node<>* node) {
  for (int i = 0; i < kElementCount; ++i) {
    if (node->name_size() == strlen(kElementNames[i]) &&
        strncasecmp(node->name(), kElementNames[i], node->name_size()) == 0) {
      return i;
    }
  }
  return -1;
}

// Attribute values come from unauthenticated receivers: a value that is not
// a finite number makes the message invalid, others are held to the range
// the command accepts.
class Attributes {
 public:
  explicit Attributes(const rapidxml::xml_node<>* node) : node_(node) {}
  // A text that is no number at all reads as 0, while nan or inf marks the message invalid;
  // in-range clamping turns 1.7 into hi = 1.
  double Real(const char* name, double missing, double lo, double hi) {
    const rapidxml::xml_attribute<>* a = node_->first_attribute(name);
    if (a == nullptr) return missing;
    double v = strtod(a->value(), nullptr);
    if (!std::isfinite(v)) {
      valid_ = false;
      return missing;
    }
    return v < lo ? lo : (v > hi ? hi : v);
  }
  // A missing, negative or non-numeric index gives 0, and anything above 254 gives 254.
  int Index(const char* name) {
    const rapidxml::xml_attribute<>* a = node_->first_attribute(name);
    if (a == nullptr) return 0;
    long v = strtol(a->value(), nullptr, 10);
    return v < 0 ? 0 : (v > 254 ? 254 : static_cast<int>(v));
  }
  const char* Text(const char* name, const char* missing) {
    const rapidxml::xml_attribute<>* a = node_->first_attribute(name);
    return a ? a->value() : missing;
  }
  bool Valid() const { return valid_; }

 private:
  const rapidxml::xml_node<>* node_;
  bool valid_ = true;
};

}  // namespace

bool HandlePtzMetadata(const char* text, int length, CShareMemory* link) {
  if (text == nullptr || length <= 0) return false;
  if (length > kPtzMetadataMax) {
    printf("hxlink: PTZ metadata of %d bytes ignored (longer than %d)\n", length, kPtzMetadataMax);
    return false;
  }
  // rapidxml parses in place and needs a writable, NUL-terminated buffer, while the library's data
  // is bounded only by its length.
  std::vector<char> copy(text, text + length);
  copy.push_back('\0');
  rapidxml::xml_document<> doc;
  try {
    doc.parse<0>(copy.data());
  } catch (const rapidxml::parse_error& e) {
    printf("hxlink: malformed PTZ metadata ignored (%s at byte %ld)\n", e.what(),
           static_cast<long>(e.where<char>() - copy.data()));
    return false;
  }
  // Only the first top-level element is looked at.
  const rapidxml::xml_node<>* node = doc.first_node();
  if (node == nullptr) return false;
  int element = FindElement(node);
  if (element < 0) return false;

  Attributes attr(node);
  // Starts from the last parameters, so a pan/tilt speed message still carries the last zoom
  // position.
  _EPTZ_CONTROL_SPARAM_S_ param = sPtzParam;
  int type = -1;
  switch (element) {
    case kZoom:
      // A zoom of 0.5 gives 8192, and 1 gives 16384.
      param.s32ZoomPos = static_cast<int>(attr.Real("zoom", 0, 0, 1) * 16384);
      type = EPTZ_CONTROL_ZOOM_POSITION;
      break;
    case kZoomSpeed:
      // The cast truncates toward zero: -0.25 gives -25, and 0.999 gives 99.
      param.s32ZoomSpeed = static_cast<int>(attr.Real("zoom_speed", 0, -1, 1) * 100);
      type = EPTZ_CONTROL_ZOOM_SPEED;
      break;
    case kPanTiltSpeed:
      param.s32PanSpeed = static_cast<int>(attr.Real("pan_speed", 0, -1, 1) * 100);
      param.s32TiltSpeed = static_cast<int>(attr.Real("tilt_speed", 0, -1, 1) * 100);
      type = EPTZ_CONTROL_PT_SPEED;
      break;
    case kPanTilt:
      param.s32PanPos = static_cast<int>(attr.Real("pan", 0, -1, 1) * 1000);
      param.s32TiltPos = static_cast<int>(attr.Real("tilt", 0, -1, 1) * 1000);
      type = EPTZ_CONTROL_PT_POSITION;
      break;
    case kStorePreset:
      // Index 0 becomes preset 1, so presets run 1..255.
      param.s32PresetNum = attr.Index("index") + 1;
      type = EPTZ_CONTROL_PRESET_SET;
      break;
    case kRecallPreset:
      param.s32PresetNum = attr.Index("index") + 1;
      attr.Text("speed", "1.0");  // read, not used
      type = EPTZ_CONTROL_PRESET_RECALL;
      break;
    case kFocusSpeed:
      param.s32ZoomSpeed = static_cast<int>(attr.Real("focus_speed", 0, -1, 1) * 100);
      type = EPTZ_CONTROL_FOCUS_SPEED;
      break;
    // Flip, white balance and exposure leave type at -1, so nothing is sent for them.
    case kFlip:
      attr.Text("enabled", "false");  // read, not forwarded
      break;
    case kWhiteBalance:
      attr.Text("mode", "auto");  // read, not forwarded
      attr.Text("red", "0.5");
      attr.Text("blue", "0.5");
      break;
    case kExposure:
      attr.Text("mode", "auto");  // read, not forwarded
      attr.Text("value", "0.5");
      break;
  }
  // One invalid value drops the whole message and leaves sPtzParam as it was.
  if (!attr.Valid()) {
    printf("hxlink: PTZ metadata <%s> ignored (a value is not a number)\n", kElementNames[element]);
  } else if (type >= 0) {
    sPtzParam = param;
    ePtzCmd = type;
    if (link != nullptr) link->SendPtzCtrolCmd(ePtzCmd, &sPtzParam);
  }
  // A focus speed or exposure message ends the batch whether or not a command was sent.
  return element == kFocusSpeed || element == kExposure;
}

int send_ptz(NDIlib_send_instance_t sender, int channel) {
  // Stored in the shared record, so every command sent from this call carries the channel.
  sPtzParam.s32Chn = channel;
  NDIlib_metadata_frame_t metadata;
  // With a zero timeout the loop ends at the first capture that yields no metadata frame.
  while (NDIlib_send_capture(sender, &metadata, 0) == NDIlib_frame_type_metadata) {
    bool stop = HandlePtzMetadata(metadata.p_data, metadata.length, g_pShareMemory);
    // Freed before the stop check, so each captured frame goes back to the library.
    NDIlib_send_free_metadata(sender, &metadata);
    if (stop) break;
  }
  return 0;
}
