#pragma once
// A plain object of a storyboard base class under an application class's
// name, for loading storyboards without the application.
#include <string>
#include <utility>

namespace zv::ui::sbtest {

template <class Base>
class Standin : public Base {
public:
    explicit Standin(std::string name) : name_(std::move(name)) {}
    const char* className() const override { return name_.c_str(); }

private:
    std::string name_;
};

}  // namespace zv::ui::sbtest
