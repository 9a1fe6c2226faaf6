// Video output of the stand-in: keeps the devices, layers and channels and
// counts the frames an enabled channel receives from its binding.
#include <mutex>

#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_sim.h"
#include "platform/mpp/mpp_vo.h"

namespace {

// Folds a VO error code into the platform's error value with the VO module id.
int32_t VoErr(int code) { return MPP_ERR(MPP_MOD_VO, code); }

// frames counts only what arrives while the channel, its layer and its device are all enabled.
// Disabling keeps the count, and only system exit clears it.
struct VoChn {
  bool attrSet = false;
  bool enabled = false;
  VoChnAttr attr{};
  uint64_t frames = 0;
};

// A layer is tied to the device of the same index and owns that device's channels. bufLen holds 0
// to 15.
struct VoLayer {
  bool attrSet = false;
  bool enabled = false;
  VoVideoLayerAttr attr{};
  uint32_t bufLen = 0;  // 0: the platform's default
  VoChn chn[VO_MAX_CHN];
};

struct VoDev {
  bool attrSet = false;
  bool enabled = false;
  VoPubAttr attr{};
};

// Owns every device and layer and counts incoming frames. All fields are guarded by lock_.
class VoModule : public MppModule {
 public:
  VoModule() { MppRegisterModule(MPP_MOD_VO, this); }
  void OnSystemExit() override {
    std::lock_guard<std::mutex> lock(lock_);
    for (VoDev& d : dev_) d = VoDev{};
    for (VoLayer& l : layer_) l = VoLayer{};
  }
  // The binding's devId picks both the layer and the device of that index. Indices out of range
  // are ignored.
  void OnFrame(const MppChn& dst, const MppFramePtr&) override {
    if (dst.devId < 0 || dst.devId >= VO_MAX_LAYER || dst.chnId < 0 || dst.chnId >= VO_MAX_CHN) return;
    std::lock_guard<std::mutex> lock(lock_);
    VoLayer& l = layer_[dst.devId];
    if (dev_[dst.devId].enabled && l.enabled && l.chn[dst.chnId].enabled) l.chn[dst.chnId].frames++;
  }
  std::mutex lock_;
  VoDev dev_[VO_MAX_DEV];
  VoLayer layer_[VO_MAX_LAYER];  // layer n shows on device n
};

// Created once and never destroyed. g_registerVo creates it during static initialisation, so the
// module is registered before any frame arrives.
VoModule& Vo() {
  static VoModule* m = new VoModule;
  return *m;
}
struct RegisterVo {
  RegisterVo() { Vo(); }
} g_registerVo;

bool ValidDev(int32_t dev) { return dev >= 0 && dev < VO_MAX_DEV; }
bool ValidLayer(int32_t layer) { return layer >= 0 && layer < VO_MAX_LAYER; }
bool ValidChn(int32_t chn) { return chn >= 0 && chn < VO_MAX_CHN; }

}  // namespace

// The frames counted on one layer channel; invalid indices give 0.
uint64_t MppVoFrameCount(int layer, int chn) {
  if (!ValidLayer(layer) || !ValidChn(chn)) return 0;
  std::lock_guard<std::mutex> lock(Vo().lock_);
  return Vo().layer_[layer].chn[chn].frames;
}

extern "C" {

// Needs a ready system and is refused while the device is enabled.
int32_t HI_MPI_VO_SetPubAttr(int32_t dev, const VoPubAttr* attr) {
  MppCallTrace t("HI_MPI_VO_SetPubAttr", "dev=%d bg=%#x intf=%#x sync=%d", dev, attr ? attr->bgColor : 0,
                 attr ? static_cast<unsigned>(attr->intfType) : 0, attr ? attr->intfSync : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(VoErr(MPP_EC_NULL_PTR));
  if (!MppSystemReady()) return t.Done(VoErr(MPP_EC_SYS_NOTREADY));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  VoDev& d = Vo().dev_[dev];
  if (d.enabled) return t.Done(VoErr(MPP_EC_NOT_PERM));
  d.attr = *attr;
  d.attrSet = true;
  return t.Done(0);
}

int32_t HI_MPI_VO_GetPubAttr(int32_t dev, VoPubAttr* attr) {
  MppCallTrace t("HI_MPI_VO_GetPubAttr", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(VoErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  if (!Vo().dev_[dev].attrSet) return t.Done(VoErr(MPP_EC_NOT_CONFIG));
  *attr = Vo().dev_[dev].attr;
  return t.Done(0);
}

// Needs the public attributes; enabling twice succeeds.
int32_t HI_MPI_VO_Enable(int32_t dev) {
  MppCallTrace t("HI_MPI_VO_Enable", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  VoDev& d = Vo().dev_[dev];
  if (!d.attrSet) return t.Done(VoErr(MPP_EC_NOT_CONFIG));
  d.enabled = true;
  return t.Done(0);
}

int32_t HI_MPI_VO_Disable(int32_t dev) {
  MppCallTrace t("HI_MPI_VO_Disable", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  // The order of teardown is layer first, then device: while the layer of this index is enabled,
  // the device stays on and NOT_PERM is returned.
  if (Vo().layer_[dev].enabled) return t.Done(VoErr(MPP_EC_NOT_PERM));  // layer first
  Vo().dev_[dev].enabled = false;
  return t.Done(0);
}

int32_t HI_MPI_VO_SetDispBufLen(int32_t layer, uint32_t len) {
  MppCallTrace t("HI_MPI_VO_SetDispBufLen", "layer=%d len=%u", layer, len);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  // Accepts 0 to 15, where 0 keeps the platform's default, and only while the layer is disabled.
  if (len > 15) return t.Done(VoErr(MPP_EC_ILLEGAL_PARAM));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  if (Vo().layer_[layer].enabled) return t.Done(VoErr(MPP_EC_NOT_PERM));
  Vo().layer_[layer].bufLen = len;
  return t.Done(0);
}

int32_t HI_MPI_VO_GetDispBufLen(int32_t layer, uint32_t* len) {
  MppCallTrace t("HI_MPI_VO_GetDispBufLen", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  if (!len) return t.Done(VoErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  *len = Vo().layer_[layer].bufLen;
  return t.Done(0);
}

int32_t HI_MPI_VO_SetVideoLayerAttr(int32_t layer, const VoVideoLayerAttr* attr) {
  MppCallTrace t("HI_MPI_VO_SetVideoLayerAttr", "layer=%d disp=(%d,%d,%u,%u) image=%ux%u fps=%u fmt=%d", layer,
                 attr ? attr->dispRect.x : 0, attr ? attr->dispRect.y : 0, attr ? attr->dispRect.width : 0,
                 attr ? attr->dispRect.height : 0, attr ? attr->imageSize.width : 0,
                 attr ? attr->imageSize.height : 0, attr ? attr->dispFrmRt : 0, attr ? attr->pixFormat : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(VoErr(MPP_EC_NULL_PTR));
  // The image size must be non-zero. It is the bound that later SetChnAttr calls check channel
  // rectangles against.
  if (attr->imageSize.width == 0 || attr->imageSize.height == 0) return t.Done(VoErr(MPP_EC_ILLEGAL_PARAM));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  // Can be called again while the layer is enabled. Rectangles already accepted are not checked
  // against the new size.
  if (!Vo().dev_[layer].enabled) return t.Done(VoErr(MPP_EC_NOT_PERM));  // the device comes first
  Vo().layer_[layer].attr = *attr;
  Vo().layer_[layer].attrSet = true;
  return t.Done(0);
}

int32_t HI_MPI_VO_GetVideoLayerAttr(int32_t layer, VoVideoLayerAttr* attr) {
  MppCallTrace t("HI_MPI_VO_GetVideoLayerAttr", "layer=%d", layer);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(VoErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  if (!Vo().layer_[layer].attrSet) return t.Done(VoErr(MPP_EC_NOT_CONFIG));
  *attr = Vo().layer_[layer].attr;
  return t.Done(0);
}

int32_t HI_MPI_VO_EnableVideoLayer(int32_t layer) {
  MppCallTrace t("HI_MPI_VO_EnableVideoLayer", "layer=%d", layer);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  // Needs the layer attributes, which in turn needed the device enabled.
  if (!Vo().layer_[layer].attrSet) return t.Done(VoErr(MPP_EC_NOT_CONFIG));
  Vo().layer_[layer].enabled = true;
  return t.Done(0);
}

int32_t HI_MPI_VO_DisableVideoLayer(int32_t layer) {
  MppCallTrace t("HI_MPI_VO_DisableVideoLayer", "layer=%d", layer);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  VoLayer& l = Vo().layer_[layer];
  l.enabled = false;
  // Disabling a layer also disables each of its channels, which must be enabled again one by one.
  // Their attributes and counts are kept.
  for (VoChn& c : l.chn) c.enabled = false;
  return t.Done(0);
}

int32_t HI_MPI_VO_SetChnAttr(int32_t layer, int32_t chn, const VoChnAttr* attr) {
  MppCallTrace t("HI_MPI_VO_SetChnAttr", "layer=%d chn=%d rect=(%d,%d,%u,%u) prio=%u", layer, chn,
                 attr ? attr->rect.x : 0, attr ? attr->rect.y : 0, attr ? attr->rect.width : 0,
                 attr ? attr->rect.height : 0, attr ? attr->priority : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  if (!ValidChn(chn)) return t.Done(VoErr(MPP_EC_INVALID_CHNID));
  if (!attr) return t.Done(VoErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  VoLayer& l = Vo().layer_[layer];
  // Needs the layer enabled, and the rectangle must fit inside its image. With a 1920-wide image,
  // x 960 and width 960 fits, but width 961 fails.
  if (!l.enabled) return t.Done(VoErr(MPP_EC_NOT_PERM));
  if (attr->rect.x < 0 || attr->rect.y < 0 || attr->rect.width == 0 || attr->rect.height == 0 ||
      attr->rect.x + attr->rect.width > l.attr.imageSize.width ||
      attr->rect.y + attr->rect.height > l.attr.imageSize.height) {
    return t.Done(VoErr(MPP_EC_ILLEGAL_PARAM));
  }
  l.chn[chn].attr = *attr;
  l.chn[chn].attrSet = true;
  return t.Done(0);
}

int32_t HI_MPI_VO_GetChnAttr(int32_t layer, int32_t chn, VoChnAttr* attr) {
  MppCallTrace t("HI_MPI_VO_GetChnAttr", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  if (!ValidChn(chn)) return t.Done(VoErr(MPP_EC_INVALID_CHNID));
  if (!attr) return t.Done(VoErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  // Fails with NOT_CONFIG until SetChnAttr has succeeded for this layer and channel.
  if (!Vo().layer_[layer].chn[chn].attrSet) return t.Done(VoErr(MPP_EC_NOT_CONFIG));
  *attr = Vo().layer_[layer].chn[chn].attr;
  return t.Done(0);
}

int32_t HI_MPI_VO_EnableChn(int32_t layer, int32_t chn) {
  MppCallTrace t("HI_MPI_VO_EnableChn", "layer=%d chn=%d", layer, chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  if (!ValidChn(chn)) return t.Done(VoErr(MPP_EC_INVALID_CHNID));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  VoChn& c = Vo().layer_[layer].chn[chn];
  // Needs only the channel attributes. Frames still count only while the layer and device are
  // enabled too.
  if (!c.attrSet) return t.Done(VoErr(MPP_EC_NOT_CONFIG));
  c.enabled = true;
  return t.Done(0);
}

int32_t HI_MPI_VO_DisableChn(int32_t layer, int32_t chn) {
  MppCallTrace t("HI_MPI_VO_DisableChn", "layer=%d chn=%d", layer, chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidLayer(layer)) return t.Done(VoErr(MPP_EC_INVALID_DEVID));
  if (!ValidChn(chn)) return t.Done(VoErr(MPP_EC_INVALID_CHNID));
  std::lock_guard<std::mutex> lock(Vo().lock_);
  // Clears only the flag; the attributes and the frame count stay.
  Vo().layer_[layer].chn[chn].enabled = false;
  return t.Done(0);
}

}  // extern "C"
