#include "SheetGtk/GtkSheetPresenter.hpp"

#include "Bundle/WholeFileWork.hpp"
#include "Dispatch/StartThread.hpp"
#include "Log/Log.hpp"
#include "Saver/StopSignals.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace platform::sheetgtk {

namespace {

using saver::SheetControl;
using saver::SheetWindow;

// The system font: DejaVu Sans, sizes in pixels (points at scale 1).
void applyFont(GtkWidget* widget, const saver::SystemFont& font) {
    char css[256];
    std::snprintf(css, sizeof css, "* { font-family: \"DejaVu Sans\"; font-size: %dpx; font-weight: %d; }",
                  static_cast<int>(font.size + 0.5), font.medium ? 500 : 400);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// Buttons and pop-ups fit the frames they are given rather than the theme's
// taller minimum.
void applyCompactControls() {
    static const char* css =
        "button, combobox button { min-height: 0; padding-top: 2px; padding-bottom: 2px; }"
        "checkbutton { padding-top: 0; padding-bottom: 0; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void onPopUpChanged(GtkComboBox* combo, gpointer data) {
    static_cast<SheetControl*>(data)->selectItem(gtk_combo_box_get_active(combo));
}

void onToggled(GtkToggleButton* button, gpointer data) {
    static_cast<SheetControl*>(data)->on = gtk_toggle_button_get_active(button) != FALSE;
}

struct Presentation {
    std::shared_ptr<SheetWindow> sheet;
    bool ended = false;
};

void onClicked(GtkButton*, gpointer data) {
    auto* control = static_cast<SheetControl*>(data);
    // The action may end the sheet and release the control's owner: copy it.
    auto action = control->action;
    if (action) action();
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* presentation = static_cast<Presentation*>(data);
    std::string key;
    switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        key = "\r";
        break;
    case GDK_KEY_Escape:
        key = "\x1b";
        break;
    default:
        return FALSE;
    }
    auto sheet = presentation->sheet;  // kept alive through the action
    return sheet->performKeyEquivalent(key) ? TRUE : FALSE;
}

// A stop signal passed on through the stop descriptor (no thread could take
// it) ends the process as that thread would: at once, storing nothing, a
// settings file being written by another thread finished first.
gboolean onStop(gint, GIOCondition, gpointer) {
    std::fflush(stdout);
    std::fflush(stderr);
    platform::endProcess(0);
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto sheet = static_cast<Presentation*>(data)->sheet;
    if (!sheet->performKeyEquivalent("\x1b")) sheet->endSheet();
    return TRUE;  // the window goes when the sheet has ended
}

GtkWidget* makeWidget(SheetControl& control) {
    GtkWidget* widget = nullptr;
    switch (control.kind) {
    case SheetControl::Kind::label:
        widget = gtk_label_new(control.title.c_str());
        gtk_label_set_xalign(GTK_LABEL(widget), 0);
        break;
    case SheetControl::Kind::popUpButton: {
        widget = gtk_combo_box_text_new();
        for (const auto& item : control.items)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(widget), item.c_str());
        gtk_combo_box_set_active(GTK_COMBO_BOX(widget), control.selectedIndex);
        g_signal_connect(widget, "changed", G_CALLBACK(onPopUpChanged), &control);
        break;
    }
    case SheetControl::Kind::checkBox:
        widget = gtk_check_button_new_with_label(control.title.c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), control.on ? TRUE : FALSE);
        g_signal_connect(widget, "toggled", G_CALLBACK(onToggled), &control);
        break;
    case SheetControl::Kind::pushButton:
        widget = gtk_button_new_with_label(control.title.c_str());
        g_signal_connect(widget, "clicked", G_CALLBACK(onClicked), &control);
        break;
    }
    applyFont(widget, control.font);
    return widget;
}

} // namespace

int presentSheet(std::shared_ptr<SheetWindow> sheet, const std::string& displayName) {
    if (!sheet) return 1;
    // The toolkit ends the process when a thread of its own cannot start (its
    // font setup starts two at once): near the user's process limit the
    // window is not tried.
    constexpr std::size_t toolkitThreads = 4;
    if (const auto startable = platform::dispatch::startableThreads(toolkitThreads); startable < toolkitThreads) {
        platform::log::error("zelto-saver: the settings window cannot be shown: only %zu of the %zu threads it needs "
                             "can be started",
                             startable, toolkitThreads);
        return 1;
    }
    // Number parsing elsewhere in the process must keep the C locale.
    gtk_disable_setlocale();
    gdk_set_allowed_backends("x11");
    std::vector<std::string> arguments{"zelto-saver"};
    if (!displayName.empty()) {
        arguments.emplace_back("--display");
        arguments.push_back(displayName);
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    char** argp = argv.data();
    if (!gtk_init_check(&argc, &argp)) {
        platform::log::error("zelto-saver: cannot open display %s", displayName.empty() ? "$DISPLAY" : displayName.c_str());
        return 1;
    }
    applyCompactControls();

    Presentation presentation{sheet};
    // Made first, so the sheet's frames can be fitted to the texts as this
    // toolkit draws them in the font in use.
    std::map<const SheetControl*, GtkWidget*> widgets;
    for (const auto& control : sheet->controls()) {
        GtkWidget* widget = makeWidget(*control);
        gtk_widget_show(widget);  // a hidden widget measures as nothing
        widgets[control.get()] = widget;
    }
    sheet->fitToContents([&widgets](const SheetControl& control) {
        gint minimum = 0, natural = 0;
        gtk_widget_get_preferred_width(widgets.at(&control), &minimum, &natural);
        return static_cast<double>(natural);
    });
    const auto size = sheet->contentSize();
    const int width = static_cast<int>(size.width + 0.5);
    const int height = static_cast<int>(size.height + 0.5);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), sheet->title().c_str());
    // Titled, nothing else: no close, resize or minimise control.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, width, height);
    gtk_container_add(GTK_CONTAINER(window), fixed);
    for (const auto& control : sheet->controls()) {
        GtkWidget* widget = widgets.at(control.get());
        const auto& f = control->frame;
        gtk_widget_set_size_request(widget, static_cast<int>(f.width + 0.5), static_cast<int>(f.height + 0.5));
        // The sheet's origin is at the bottom left; GTK's at the top left.
        gtk_fixed_put(GTK_FIXED(fixed), widget, static_cast<int>(f.x + 0.5),
                      static_cast<int>(size.height - f.y - f.height + 0.5));
    }

    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), &presentation);
    g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), &presentation);
    sheet->setEndHandler([&presentation] {
        presentation.ended = true;
        gtk_main_quit();
    });

    // Where a thread of its own takes the stop signals, it ends the process;
    // otherwise they reach this descriptor, which nothing else watches here.
    const int stopFd = saver::signals::stopDescriptor();
    const guint stopWatch = stopFd >= 0 ? g_unix_fd_add(stopFd, G_IO_IN, onStop, nullptr) : 0;

    gtk_widget_show_all(window);
    if (!sheet->isEnded()) gtk_main();
    if (stopWatch != 0) g_source_remove(stopWatch);
    sheet->setEndHandler({});
    gtk_widget_destroy(window);
    while (gtk_events_pending()) gtk_main_iteration();
    return 0;
}

} // namespace platform::sheetgtk
