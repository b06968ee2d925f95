#include "platform/uikit/nib.h"

namespace zv::ui {

namespace {
Nib::Provider& provider() {
    static Nib::Provider p;
    return p;
}
}  // namespace

Nib::Nib(std::string name, Instantiator instantiator) : name_(std::move(name)), instantiator_(std::move(instantiator)) {}

std::shared_ptr<Nib> Nib::named(const std::string& name) {
    auto& p = provider();
    return p ? p(name) : nullptr;
}

void Nib::setProvider(Provider p) { provider() = std::move(p); }

std::vector<std::shared_ptr<Object>> Nib::instantiate() const {
    if (!instantiator_) return {};
    return instantiator_();
}

}  // namespace zv::ui
