// libcurl's results as the layer's error codes (the table is in net_errors.cpp).
#pragma once

#include <curl/curl.h>

#include "net/net_errors.h"

namespace net {

NetErrorCode NetErrorFromCurl(CURLcode result);

}  // namespace net
