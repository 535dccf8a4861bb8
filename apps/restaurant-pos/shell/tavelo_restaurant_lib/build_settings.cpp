// The built-in addresses, set by the build (CMake cache variables).
#include "tavelo_restaurant_lib/production.hpp"

#ifndef TAVELO_DEFAULT_SERVER_URL
#define TAVELO_DEFAULT_SERVER_URL ""
#endif
#ifndef TAVELO_GATEWAY_URL
#define TAVELO_GATEWAY_URL ""
#endif
#ifndef TAVELO_SERVER_DIRECTORY_URL
#define TAVELO_SERVER_DIRECTORY_URL ""
#endif

namespace tavelo_restaurant_lib::production {

std::string_view default_server_url() { return TAVELO_DEFAULT_SERVER_URL; }
std::string_view server_directory_address() { return TAVELO_SERVER_DIRECTORY_URL; }
std::string_view gateway_address() { return TAVELO_GATEWAY_URL; }

}  // namespace tavelo_restaurant_lib::production
