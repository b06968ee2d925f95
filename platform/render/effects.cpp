#include "platform/render/effects.h"

#include <algorithm>
#include <cmath>

namespace zv::render::detail {

namespace {

// y of the cubic Bezier (0,0) (x1,y1) (x2,y2) (1,1) at x.
double bezier(double x1, double y1, double x2, double y2, double x) {
    auto coord = [](double a, double b, double t) {
        double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        double cx = coord(x1, x2, t);
        if (std::abs(cx - x) < 1e-7) break;
        if (cx < x)
            lo = t;
        else
            hi = t;
        t = (lo + hi) / 2;
    }
    return coord(y1, y2, t);
}

// A damped spring from 0 to 1 that has settled (to 0.1 %) at p = 1.
double spring(double damping, double p) {
    const double settle = std::log(1000.0);
    if (damping >= 1) {
        double w = settle * 1.5;  // critically damped settles a little later
        double t = p;
        return 1 - std::exp(-w * t) * (1 + w * t);
    }
    double w = settle / damping;
    double wd = w * std::sqrt(1 - damping * damping);
    double decay = std::exp(-damping * w * p);
    return 1 - decay * (std::cos(wd * p) + damping * w / wd * std::sin(wd * p));
}

template <class T>
T lerp(const T& a, const T& b, double p) {
    return a + (b - a) * p;
}

ui::AnimatedValue interpolate(const ui::AnimatedValue& from, const ui::AnimatedValue& to, double p) {
    if (from.index() != to.index()) return p < 0.5 ? from : to;
    if (auto* a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), p);
    if (auto* a = std::get_if<ui::Rect>(&from)) {
        auto& b = std::get<ui::Rect>(to);
        return ui::Rect{lerp(a->x(), b.x(), p), lerp(a->y(), b.y(), p), lerp(a->width(), b.width(), p),
                        lerp(a->height(), b.height(), p)};
    }
    if (auto* a = std::get_if<ui::Color>(&from)) {
        auto& b = std::get<ui::Color>(to);
        // Premultiplied, so a fade from clear does not pass through black.
        double alpha = lerp(a->a, b.a, p);
        if (alpha <= 0) return ui::Color::clear();
        auto ch = [&](double ca, double cb) { return (lerp(ca * a->a, cb * b.a, p)) / alpha; };
        return ui::Color{ch(a->r, b.r), ch(a->g, b.g), ch(a->b, b.b), alpha};
    }
    if (auto* a = std::get_if<ui::Transform>(&from)) {
        auto& b = std::get<ui::Transform>(to);
        return ui::Transform{lerp(a->sx, b.sx, p), lerp(a->sy, b.sy, p), lerp(a->tx, b.tx, p), lerp(a->ty, b.ty, p)};
    }
    if (auto* a = std::get_if<ui::Point>(&from)) {
        auto& b = std::get<ui::Point>(to);
        return ui::Point{lerp(a->x, b.x, p), lerp(a->y, b.y, p)};
    }
    return to;
}

// The value of a property whose effects (by start time) are chain[0..last]
// at `time`. A later effect starts from where the earlier one was when it
// began, as an animation begun from the current state does.
ui::AnimatedValue chainValue(const std::vector<const ui::Effect*>& chain, std::size_t last, double time) {
    std::size_t i = last + 1;
    while (i > 0 && chain[i - 1]->startTime > time) --i;
    if (i == 0) return chain[0]->from;  // nothing started: the first start value
    const ui::Effect& e = *chain[i - 1];
    ui::AnimatedValue from = e.from;
    for (std::size_t j = i - 1; j > 0; --j) {
        const ui::Effect& before = *chain[j - 1];
        if (before.startTime <= e.startTime && before.endTime() > e.startTime) {
            from = chainValue(chain, j - 1, e.startTime);
            break;
        }
    }
    return interpolate(from, e.to, effectProgress(e, time));
}

}  // namespace

double effectProgress(const ui::Effect& e, double time) {
    if (time <= e.startTime) return 0;
    if (e.duration <= 0 || time >= e.endTime()) return 1;
    double p = (time - e.startTime) / e.duration;
    if (e.dampingRatio > 0) return spring(e.dampingRatio, p);
    switch (e.curve) {
        case ui::AnimationCurve::linear: return p;
        case ui::AnimationCurve::easeIn: return bezier(0.42, 0, 1, 1, p);
        case ui::AnimationCurve::easeOut: return bezier(0, 0, 0.58, 1, p);
        case ui::AnimationCurve::easeInOut: return bezier(0.42, 0, 0.58, 1, p);
    }
    return p;
}

EffectIndex::EffectIndex(const std::vector<ui::Effect>& effects, double time) : time_(time) {
    std::unordered_map<const ui::View*, std::vector<const ui::Effect*>> props;
    for (const auto& e : effects) {
        auto view = e.view.lock();
        if (!view) continue;
        bool running = e.endTime() > time;
        if (e.kind == ui::EffectKind::property) {
            if (e.property != ui::AnimatedProperty::none) props[view.get()].push_back(&e);
            continue;
        }
        if (!running) continue;
        animating_ = true;
        if (e.kind == ui::EffectKind::dismiss)
            dismissals_[view.get()].push_back(&e);
        else
            transitions_[view.get()] = &e;  // the latest one recorded wins
    }
    for (auto& [view, list] : props) {
        std::stable_sort(list.begin(), list.end(),
                         [](const ui::Effect* a, const ui::Effect* b) { return a->startTime < b->startTime; });
        std::vector<std::vector<const ui::Effect*>> byProperty;
        for (auto* e : list) {
            auto it = std::find_if(byProperty.begin(), byProperty.end(),
                                   [&](auto& chain) { return chain.front()->property == e->property; });
            if (it == byProperty.end())
                byProperty.push_back({e});
            else
                it->push_back(e);
        }
        // Only properties with something still running change the picture.
        std::erase_if(byProperty, [&](auto& chain) {
            return std::none_of(chain.begin(), chain.end(), [&](auto* e) { return e->endTime() > time; });
        });
        if (byProperty.empty()) continue;
        animating_ = true;
        properties_[view] = std::move(byProperty);
    }
}

Presentation EffectIndex::presentation(const ui::View& view) const {
    Presentation p;
    p.frame = view.frame();
    p.boundsOrigin = view.bounds().origin;
    p.alpha = view.alpha();
    p.backgroundColor = view.backgroundColor();
    p.transform = view.transform();
    auto it = properties_.find(&view);
    if (it == properties_.end()) return p;
    for (auto& chain : it->second) {
        ui::AnimatedValue v = chainValue(chain, chain.size() - 1, time_);
        switch (chain.front()->property) {
            case ui::AnimatedProperty::frame:
                if (auto* r = std::get_if<ui::Rect>(&v)) p.frame = *r;
                break;
            case ui::AnimatedProperty::alpha:
                if (auto* a = std::get_if<double>(&v)) p.alpha = std::clamp(*a, 0.0, 1.0);
                break;
            case ui::AnimatedProperty::backgroundColor:
                if (auto* c = std::get_if<ui::Color>(&v)) p.backgroundColor = *c;
                break;
            case ui::AnimatedProperty::transform:
                if (auto* t = std::get_if<ui::Transform>(&v)) p.transform = *t;
                break;
            case ui::AnimatedProperty::boundsOrigin:
                if (auto* o = std::get_if<ui::Point>(&v)) p.boundsOrigin = *o;
                break;
            case ui::AnimatedProperty::none:
                break;
        }
    }
    return p;
}

const ui::Effect* EffectIndex::transitionOf(const ui::View* view) const {
    auto it = transitions_.find(view);
    return it == transitions_.end() ? nullptr : it->second;
}

const std::vector<const ui::Effect*>* EffectIndex::dismissalsOver(const ui::View* view) const {
    auto it = dismissals_.find(view);
    return it == dismissals_.end() ? nullptr : &it->second;
}

}  // namespace zv::render::detail
