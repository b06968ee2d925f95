#pragma once
// The view model in one include (namespace zv::ui).
//
// Where the other layers plug in:
//
// Storyboard loader
//   - ClassRegistry::shared().create(name): views, cells, controllers,
//     recognisers by class name; application classes use ZV_CLASS and
//     ZV_REGISTER_CLASS (object.h).
//   - Object::setOutlet(name, object) / actionForName(name) with
//     Control::addTarget / GestureRecognizer::addTarget; outletNames() and
//     isOutletConnected() to fail on a missing connection.
//   - ViewController::setViewFactory (the scene's view tree) and
//     ViewController::segues().add(identifier, SegueDescriptor) (show,
//     modal, embed with a container's accessibility identifier).
//   - TabBarController::setViewControllers and NavigationController(root)
//     for relationships; TableView::setStaticSections and
//     TableViewCell::setDesignHeight for static rows; LayoutConstraint for
//     a constant the code changes.
//   - CollectionView::registerClass(factory, id) for storyboard prototypes,
//     Nib::setProvider for nibs by name, Image::setNamedImageProvider for
//     bundled images.
//
// Renderer
//   - Walks the tree from Window (frames, bounds origin, transform, alpha,
//     background colours, corner radius, borders, clipping) and executes
//     the display list each view's draw methods fill (display_list.h); it
//     names no view class.
//   - Interpolates Window::activeEffects(now) over the model values and
//     drops old ones with pruneEffects; setSnapshotHook keeps "before"
//     pictures for transitions; setTextMeasurer makes text sizes exact.
//
// Window shell
//   - Feeds touches, drags, the wheel and text through Window's input path
//     (touchDown/touchMoved/touchUp, scroll, typeText, pressReturn), runs
//     Application::launch, and repaints when MainQueue work was done.
//
// Threads: main thread only, like the rest of the view layer.
#include "platform/uikit/alert.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/collection.h"
#include "platform/uikit/controller.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/display_list.h"
#include "platform/uikit/dump.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/nib.h"
#include "platform/uikit/object.h"
#include "platform/uikit/properties.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/slider.h"
#include "platform/uikit/tab_bar.h"
#include "platform/uikit/table.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"
