int veilsmith_placeholder;
