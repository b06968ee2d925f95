#include <string>

#include "model/records.h"

FormFields form_fields(const sp_rq& rq) { return {{"app_version", rq.app_version}}; }
FormFields form_fields(const ep_rq& rq) { return {{"ser", std::to_string(rq.ser)}}; }
FormFields form_fields(const lnk_rq& rq) { return {{"epik", std::to_string(rq.epik)}}; }
