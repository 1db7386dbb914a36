# Values the shipped application carries, given at configure time and empty by
# default: service addresses and keys belong to whoever ships a build, never to
# the source tree. They become one generated header, BuildConfiguration.h.
set(VELORAMA_VERSION "${PROJECT_VERSION}" CACHE STRING "Version shown to users and compared by the update check")
set(VELORAMA_BUILD "" CACHE STRING "Build number")
set(VELORAMA_ANALYTICS_ENDPOINT "" CACHE STRING "HTTPS address that receives opt-in usage signals")
set(VELORAMA_ANALYTICS_APP_ID "" CACHE STRING "Application identifier sent with usage signals")
set(VELORAMA_UPDATE_FEED_URL "" CACHE STRING "HTTPS address of the signed update feed")
set(VELORAMA_RADIO_SERVICE_URL "" CACHE STRING "HTTPS base address of the radio station directory; empty means the built-in one")
set(VELORAMA_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of the update feed, standard Base64")

# The about window's links; a link without an HTTPS address is not shown.
set(VELORAMA_MAKER_URL "" CACHE STRING "HTTPS address of the maker's web site")
set(VELORAMA_WEBSITE_URL "" CACHE STRING "HTTPS address of the product's web site")
set(VELORAMA_PRIVACY_POLICY_URL "" CACHE STRING "HTTPS address of the privacy policy")
set(VELORAMA_TERMS_OF_SERVICE_URL "" CACHE STRING "HTTPS address of the terms of service")
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfiguration.h.in
               ${PROJECT_BINARY_DIR}/generated/BuildConfiguration.h @ONLY)
