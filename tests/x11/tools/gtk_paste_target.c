/* A GTK 3 text field in a window of its own process, for paste tests against a second
 * toolkit. Prints every change of its text as one line, "text:" followed by the text,
 * and "ready" once shown. Usage: qv_gtk_paste_target TITLE */
#include <gtk/gtk.h>
#include <stdio.h>

static void changed(GtkEditable *editable, gpointer data)
{
    (void)data;
    printf("text:%s\n", gtk_entry_get_text(GTK_ENTRY(editable)));
    fflush(stdout);
}

static gboolean announce(gpointer data)
{
    (void)data;
    printf("ready\n");
    fflush(stdout);
    return G_SOURCE_REMOVE;
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "qv gtk paste target");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 40);
    gtk_window_move(GTK_WINDOW(window), 300, 300);
    GtkWidget *entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    g_idle_add(announce, NULL);
    gtk_main();
    return 0;
}
