import { install } from './page.js';

install(document.documentElement.getAttribute('data-variant') || 'default');
