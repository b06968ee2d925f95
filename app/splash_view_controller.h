#pragma once
// The first screen of every launch: loads the control record and the series
// catalogue, stores the database's replacement service address for the next
// launch, and leaves for the front end the control record chooses.
#include <optional>

#include "platform/rtdb/database.h"
#include "platform/uikit/uikit.h"

namespace zv::app {

class SplashViewController : public ui::ViewController {
public:
    ZV_CLASS(SplashViewController)

    // The database child "host", once the view has loaded.
    std::optional<rtdb::DatabaseReference> ref;

    void viewDidLoad() override;

    // The answer of the "host" read: a non-empty string becomes the stored
    // service address ("post"); anything else changes nothing.
    static void keepHostForNextLaunch(const rtdb::DataSnapshot& snapshot);

    // Alert texts of a failed request.
    static constexpr const char* kNoNetworkTitle = "لا توجد شبكة";
    static constexpr const char* kNoNetworkMessage = "تأكد من وجود شبكة انترنت لديك ⚠️";
    static constexpr const char* kRetryTitle = "حاول مرة اخرى";

private:
    void requestSplash();
};

}  // namespace zv::app
