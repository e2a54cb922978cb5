// Placeholder until the GTK back end lands.
