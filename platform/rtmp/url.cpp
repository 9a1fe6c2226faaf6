// RTMP URL of a client: server address, tcUrl, application and stream name.
#include <cstdlib>

#include "platform/rtmp/kit_internal.h"

namespace rtmpkit {

int ParseUrl(const std::string& text, Url* out) {
    static const std::string kScheme = "rtmp://";
    if (text.compare(0, kScheme.size(), kScheme) != 0) {
        return ERROR_RTMP_URL;
    }
    size_t host_start = kScheme.size();
    size_t slash = text.find('/', host_start);
    if (slash == std::string::npos || slash == host_start) {
        return ERROR_RTMP_URL;
    }
    std::string authority = text.substr(host_start, slash - host_start);
    size_t colon = authority.find(':');
    out->host = authority.substr(0, colon);
    out->port = 1935;
    if (colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        char* end = nullptr;
        long value = std::strtol(port.c_str(), &end, 10);
        // Rejects an empty port after the colon, trailing characters such as 1935x, and values
        // outside 1..65535.
        if (port.empty() || *end != '\0' || value < 1 || value > 65535) {
            return ERROR_RTMP_URL;
        }
        out->port = int(value);
    }
    if (out->host.empty()) {
        return ERROR_RTMP_URL;
    }
    // The query belongs to the stream name: split at the last '/' before it.
    std::string path = text.substr(slash + 1);
    size_t query = path.find('?');
    // Searching back from the '?' ignores slashes inside the query; live?x/y has no slash before
    // '?' and fails.
    size_t last = path.rfind('/', query == std::string::npos ? std::string::npos : query);
    if (last == std::string::npos || last == 0) {
        return ERROR_RTMP_URL;
    }
    out->app = path.substr(0, last);
    out->stream = path.substr(last + 1);
    if (out->stream.empty()) {
        return ERROR_RTMP_URL;
    }
    out->tc_url = kScheme + authority + "/" + out->app;
    return ERROR_SUCCESS;
}

}  // namespace rtmpkit
